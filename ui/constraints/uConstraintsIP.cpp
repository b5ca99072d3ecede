/*
 * Makes the address page on the shared condition page: each row is one address condition of the
 * working set. A row shows the computer's name when the name service knows the address, and the
 * dotted address beside it. Mode 0 of a row is Source and mode 1 is Dest, stored in the
 * condition's IsSource flag. Addresses are either typed into the address edit or taken through the
 * computer picker, which adds every address of a known computer.
 */
#include "ui/constraints/uConstraintsIP.h"

#include "filtering/uItemConstraints.h"
#include "resolution/ComputersResolution.h"
#include "ui/constraints/uConstraintsIPAdd.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

namespace {

// The mode order here must match ModeOf and SetModeOf: index 0 means IsSource is true.
TConditionPage::TModes SideModes()
{
    return {{QStringLiteral("Source"), QStringLiteral("Dest")},
        {ModeIcon(TModeImage::TriangleLeft), ModeIcon(TModeImage::TriangleRight)}};
}

} // namespace

QWidget* CreateIPPage(TConstraintsForm& Owner) { return new TIPConstraintsFrame(Owner); }

TIPConstraintsFrame::TIPConstraintsFrame(TConstraintsForm& Owner)
    : TConditionPage(Owner, QStringLiteral("Компьютеры"), {QStringLiteral("Компьютер"), QStringLiteral("IP")},
          {120, 120}, SideModes())
{
    setObjectName(QStringLiteral("IPConstraintsFrame"));
    btnAdd = new QPushButton(QStringLiteral("Добавить..."), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    AddButton(btnAdd);
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    StaticText1 = new QLabel(QStringLiteral("IP Адреса:"), this);
    IPAddress = new TIPAddressEdit(this);
    IPAddress->setObjectName(QStringLiteral("IPAddress"));
    btnAddIP = new QPushButton(QStringLiteral("Добавить IP"), this);
    btnAddIP->setObjectName(QStringLiteral("btnAddIP"));
    auto* row = new QHBoxLayout;
    row->addWidget(StaticText1);
    row->addWidget(IPAddress, 1);
    row->addWidget(btnAddIP);
    BottomArea()->addWidget(bevel);
    BottomArea()->addLayout(row);
    connect(btnAdd, &QPushButton::clicked, this, &TIPConstraintsFrame::btnAddClick);
    connect(btnAddIP, &QPushButton::clicked, this, &TIPConstraintsFrame::btnAddIPClick);

    IPAddress->SetAddress(0xC0A80001); // 192.168.0.1
    // Fills the rows from the working set, which Execute filled before the page was made.
    UpdateList();
}

// Every accessor goes through the dialog's working copy, so the page keeps no rows of its own.
int TIPConstraintsFrame::ConditionCount() const { return ConstraintsForm().Working().IPCount(); }

int TIPConstraintsFrame::ModeOf(int index) const { return ConstraintsForm().Working().GetIP(index)->IsSource ? 0 : 1; }

void TIPConstraintsFrame::SetModeOf(int index, int mode) { ConstraintsForm().Working().GetIP(index)->IsSource = mode == 0; }

void TIPConstraintsFrame::DeleteCondition(int index) { ConstraintsForm().Working().DeleteIP(index); }

void TIPConstraintsFrame::ClearConditions() { ConstraintsForm().Working().ClearIPs(); }

QStringList TIPConstraintsFrame::ConditionTexts(int index) const
{
    const IP4 ip = ConstraintsForm().Working().GetIP(index)->IP;
    const QString address = IPToStr(ip);
    QString caption = address;
    // With no name service the caption stays the address. The lock is held only for the lookup and
    // for copying the name.
    if (CComputerResolutionSvc* computers = ConstraintsForm().Env().Computers) {
        // Asking may queue the address for a reverse lookup; the name shows at a later draw.
        std::lock_guard<std::recursive_mutex> lock(computers->Lock());
        if (const TComputerObject* computer = computers->ComputerByIP(ip))
            caption = computer->Name;
    }
    return {caption, address};
}

void TIPConstraintsFrame::btnAddIPClick()
{
    TIPCondition condition;
    // A typed address starts as a Dest condition; the user can switch its mode in the list.
    condition.IsSource = false;
    condition.IP = IPAddress->Address();
    const int index = ConstraintsForm().Working().AddIP(condition);
    ConstraintsForm().SetModified();
    UpdateList();
    // The index AddIP returns is used to select the new row.
    SelectRow(index);
}

void TIPConstraintsFrame::btnAddClick()
{
    CComputerResolutionSvc* computers = ConstraintsForm().Env().Computers;
    TAddIPForm picker(computers);
    // Without a service the picker lists nothing, and its result is then ignored.
    if (ConstraintsForm().ExecModal(picker) != QDialog::Accepted || !computers)
        return;
    // The service stays locked while the computer's addresses are read, so the list cannot change
    // during the loop.
    std::lock_guard<std::recursive_mutex> lock(computers->Lock());
    const int row = picker.SelectedIndex();
    // The list may have shrunk while the picker was open.
    if (row < 0 || row >= computers->Count())
        return;
    const TComputerObject* computer = computers->GetComputer(row);
    // Each address of the chosen computer becomes its own Dest condition, and no row is selected
    // afterwards.
    for (IP4 ip : computer->IPs) {
        TIPCondition condition;
        condition.IsSource = false;
        condition.IP = ip;
        ConstraintsForm().Working().AddIP(condition);
    }
    ConstraintsForm().SetModified();
    UpdateList();
}
