/*
 * Makes the MAC address page on the shared condition page: each row is one MAC condition of the
 * working set, showing the address, the computer and the IP it resolves to. A MAC typed into the
 * masked edit is parsed into six bytes and added as a Dest condition. An invalid entry is reported
 * through the message box service and is not added. Rows are resolved through the physical-address
 * service each time they are drawn, and that service's refresh hook repaints the list while the
 * page exists. The last valid text is kept and shown again whenever the page is made.
 */
#include "ui/constraints/uConstraintsMAC.h"

#include "platform/HexDigits.h"

#include "filtering/uItemConstraints.h"
#include "platform/MessageBox.h"
#include "resolution/ComputersResolution.h"
#include "resolution/PhysResolution.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <mutex>

// Holds the last added MAC as twelve characters without dashes; when it is set into the edit, the
// mask lays it out again.
QString LastMACText;

namespace {

TConditionPage::TModes SideModes()
{
    return {{QStringLiteral("Source"), QStringLiteral("Dest")},
        {ModeIcon(TModeImage::TriangleLeft), ModeIcon(TModeImage::TriangleRight)}};
}

} // namespace

bool ParseMACText(const QString& text, TMACAddress& mac)
{
    // Only exactly twelve characters pass, two per byte with no separators; a partly filled edit
    // gives fewer and fails.
    if (text.size() != 12)
        return false;
    TMACAddress result {};
    for (int i = 0; i < 6; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // Character pair i gives byte i. For example, digit values 1 and 10 for a pair give 1 << 4
        // | 10 = 26.
        result[std::size_t(i)] = std::uint8_t(high << 4 | low);
    }
    // mac is written only on success, so a failed parse leaves the caller's value as it was.
    mac = result;
    return true;
}

QWidget* CreateMACPage(TConstraintsForm& Owner) { return new TMACConstraintsFrame(Owner); }

TMACConstraintsFrame::TMACConstraintsFrame(TConstraintsForm& Owner)
    : TConditionPage(Owner, QStringLiteral(" MAC Адреса"),
          {QStringLiteral("MAC"), QStringLiteral("Компьютеры"), QStringLiteral("IP")}, {140, 120, 120}, SideModes())
{
    setObjectName(QStringLiteral("MACConstraintsFrame"));
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    StaticText1 = new QLabel(QStringLiteral("MAC Адреса:"), this);
    MACEdit = new QLineEdit(this);
    MACEdit->setObjectName(QStringLiteral("MACEdit"));
    // Six required letter-or-digit pairs; the dashes are not part of the value.
    MACEdit->setInputMask(QStringLiteral("NN-NN-NN-NN-NN-NN;_"));
    btnAddMAC = new QPushButton(QStringLiteral("Добавить MAC"), this);
    btnAddMAC->setObjectName(QStringLiteral("btnAddMAC"));
    auto* row = new QHBoxLayout;
    row->addWidget(StaticText1);
    row->addWidget(MACEdit, 1);
    row->addWidget(btnAddMAC);
    BottomArea()->addWidget(bevel);
    BottomArea()->addLayout(row);
    // The first column is sized to a full dashed MAC so the address is never cut.
    FitColumn(0, QStringLiteral("00-00-00-00-00-00"));
    connect(btnAddMAC, &QPushButton::clicked, this, &TMACConstraintsFrame::btnAddMACClick);

    MACEdit->setText(LastMACText);
    if (CPhysResolutionSvc* phys = ConstraintsForm().Env().Phys)
        phys->OnRefresh = [this](CPhysResolutionSvc*) { PhysChanged(); };
    UpdateList();
}

TMACConstraintsFrame::~TMACConstraintsFrame()
{
    if (CPhysResolutionSvc* phys = ConstraintsForm().Env().Phys)
        phys->OnRefresh = nullptr;
}

void TMACConstraintsFrame::PhysChanged() { RepaintList(); }

int TMACConstraintsFrame::ConditionCount() const { return ConstraintsForm().Working().MACCount(); }

int TMACConstraintsFrame::ModeOf(int index) const { return ConstraintsForm().Working().GetMAC(index)->IsSource ? 0 : 1; }

void TMACConstraintsFrame::SetModeOf(int index, int mode) { ConstraintsForm().Working().GetMAC(index)->IsSource = mode == 0; }

void TMACConstraintsFrame::DeleteCondition(int index) { ConstraintsForm().Working().DeleteMAC(index); }

void TMACConstraintsFrame::ClearConditions() { ConstraintsForm().Working().ClearMACs(); }

QStringList TMACConstraintsFrame::ConditionTexts(int index) const
{
    const TMACAddress mac = ConstraintsForm().Working().GetMAC(index)->MAC;
    const QString undefined = QStringLiteral("Undefined");
    // "Undefined" stays in both columns when there is no service or the MAC does not resolve.
    QStringList texts {MACToStr(mac), undefined, undefined};
    CPhysResolutionSvc* phys = ConstraintsForm().Env().Phys;
    IP4 ip = 0;
    bool found = false;
    try {
        found = phys && phys->ResolveIP(mac, ip);
    } catch (const std::exception&) {
        // A failed reload of the ARP table leaves the row unresolved; drawing goes on.
        found = false;
    }
    if (!found)
        return texts;
    texts[1] = IPToStr(ip);
    // The resolved IP fills both columns, then column 1 is replaced by the computer's name when
    // the name service knows that address.
    texts[2] = IPToStr(ip);
    if (CComputerResolutionSvc* computers = ConstraintsForm().Env().Computers) {
        std::lock_guard<std::recursive_mutex> lock(computers->Lock());
        if (const TComputerObject* computer = computers->ComputerByIP(ip))
            texts[1] = computer->Name;
    }
    return texts;
}

QString TMACConstraintsFrame::MACEditValue() const
{
    // displayText keeps the mask's blank character in unfilled places, so both dashes and blanks
    // are removed. For example, "00-1A-__-__-__-__" gives "001A", which the parser rejects for its
    // length.
    QString value = MACEdit->displayText();
    value.remove(QLatin1Char('-'));
    value.remove(QLatin1Char('_'));
    return value;
}

void TMACConstraintsFrame::btnAddMACClick()
{
    const QString value = MACEditValue();
    TMACCondition condition;
    if (!ParseMACText(value, condition.MAC)) {
        if (IMessageBox* boxes = ConstraintsForm().Env().Boxes)
            boxes->Show(QStringLiteral("Enter a valid MAC number"), QStringLiteral("Input Error"), TMsgButtons::Ok,
                TMsgIcon::Error);
        // Focus returns to the edit so the entry can be corrected; nothing is added.
        MACEdit->setFocus();
        return;
    }
    // Only text that parsed is remembered for the next time the page is made.
    LastMACText = value;
    // The new condition is a Dest condition, and its row is selected by the index AddMAC returns.
    condition.IsSource = false;
    const int index = ConstraintsForm().Working().AddMAC(condition);
    ConstraintsForm().SetModified();
    UpdateList();
    SelectRow(index);
}
