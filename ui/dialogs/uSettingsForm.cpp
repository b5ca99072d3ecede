/*
 * Builds the settings dialog and drives one edit session. Execute calls Prepare, which snapshots
 * the working options and font and rebuilds the options page, then runs the dialog through
 * RunModal. OK applies; any other close restores the snapshot. CreatePage makes pages on demand as
 * tree nodes are chosen, and only one lives in FPage at a time. Pages report edits through
 * SetModified, which enables Применить. Apply passes the working copies on and takes a fresh
 * snapshot, so a later Cancel undoes only edits made after it.
 */
#include "ui/dialogs/uSettingsForm.h"

#include "ui/FileDialogs.h"
#include "ui/dialogs/uSettingsInterface.h"
#include "ui/dialogs/uSettingsOption.h"

#include <QApplication>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <exception>
#include <vector>

namespace {

// Item data role holding each tree node's page number, 0 for options and 1 for interfaces;
// ShowSelectedPage reads it.
constexpr int kStateIndexRole = Qt::UserRole + 1;

} // namespace

QLabel* MakeSettingsTitle(const QString& text, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    title->setObjectName(QStringLiteral("TitlePanel"));
    title->setAutoFillBackground(true);
    QFont font(QStringLiteral("Tahoma"));
    font.setBold(true);
    title->setFont(font);
    QPalette pal = title->palette();
    pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    pal.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x80));
    title->setPalette(pal);
    title->setContentsMargins(6, 4, 6, 4);
    return title;
}

TSettingsForm::TSettingsForm(const TOptionServices& services, QWidget* parent) : QDialog(parent), FServices(services)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(QStringLiteral("Настройки"));
    resize(685, 434);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    PagesTree = new QTreeWidget(Splitter1);
    PagesTree->setObjectName(QStringLiteral("PagesTree"));
    PagesTree->setHeaderHidden(true);
    PagesTree->setRootIsDecorated(false);
    PagesTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The node order fixes the state index: the first node is page 0, the second page 1.
    const char* captions[2] = {"Опции", "Интерфейсы"};
    for (int i = 0; i < 2; ++i) {
        auto* node = new QTreeWidgetItem(PagesTree, {QString::fromUtf8(captions[i])});
        node->setData(0, kStateIndexRole, i);
    }
    // Lets eventFilter open the current page from the keyboard, since itemClicked reacts only to
    // the mouse.
    PagesTree->installEventFilter(this);
    PageContainer = new QWidget(Splitter1);
    PageContainer->setObjectName(QStringLiteral("PageContainer"));
    auto* pageLayout = new QVBoxLayout(PageContainer);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({160, 525});
    column->addWidget(Splitter1, 1);

    BtnsPanel = new QWidget(this);
    BtnsPanel->setObjectName(QStringLiteral("BtnsPanel"));
    auto* buttons = new QHBoxLayout(BtnsPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("OK"), BtnsPanel);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(QStringLiteral("Отмена"), BtnsPanel);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnApply = new QPushButton(QStringLiteral("Применить"), BtnsPanel);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    // Apply starts disabled; only SetModified enables it.
    btnApply->setEnabled(false);
    for (QPushButton* b : {btnOk, btnCancel, btnApply}) {
        // No button acts as the default, so Enter inside a page's edit does not close the dialog.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    column->addWidget(BtnsPanel);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, &TSettingsForm::Apply);
    connect(PagesTree, &QTreeWidget::itemClicked, this, &TSettingsForm::ShowSelectedPage);

    // When the save dialog offers an existing file, the check passes outright if FServices has no
    // Boxes; otherwise ChooseExistingLog decides.
    AskSaveFileName = [this](const QString& current) {
        return FileDialogs::AskLogFileName(this, current, [this](const QString& file) {
            return !FServices.Boxes || FileDialogs::ChooseExistingLog(*FServices.Boxes, file);
        });
    };
    // Returns false and leaves font untouched when the font dialog is cancelled.
    AskFont = [this](QFont& font) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, this);
        if (ok)
            font = chosen;
        return ok;
    };
    // Any index but 0 builds the interface page; each page takes this dialog as owner and
    // PageContainer as parent.
    CreatePage = [this](int stateIndex) -> QWidget* {
        if (stateIndex == 0)
            return new TSettingsOptionFrame(*this);
        return new TSettingsInterfaceFrame(*this);
    };
}

TSettingsForm::~TSettingsForm()
{
    // The page reads this dialog while it goes.
    delete FPage;
    FPage = nullptr;
}

void TSettingsForm::Prepare()
{
    FModified = false;
    btnApply->setEnabled(false);
    // The snapshot is taken before the page is built. What DropUnapplied restores is therefore the
    // working copies as they stood before this run's page reset them from the committed values.
    FKeptOptions = WorkingOptions;
    FKeptFont = WorkingFont();
    // A page left from an earlier run shows what was edited then; build it anew.
    delete FPage;
    FPage = nullptr;
    FPageKind = -1;
    PagesTree->setCurrentItem(PagesTree->topLevelItem(0));
    ShowSelectedPage();
}

bool TSettingsForm::Execute()
{
    Prepare();
    const bool ok = RunModal(*this) == QDialog::Accepted;
    if (ok)
        Apply();
    else
        DropUnapplied();
    return ok;
}

void TSettingsForm::DropUnapplied()
{
    // A cancelled edit must not come back at the next start through the saved working copy,
    // nor may the opening replace what is stored (a log name whose box is off).
    WorkingOptions = FKeptOptions;
    WorkingFont() = FKeptFont;
    FModified = false;
    btnApply->setEnabled(false);
}

void TSettingsForm::SetModified()
{
    FModified = true;
    btnApply->setEnabled(true);
}

void TSettingsForm::Apply()
{
    // With no edits, OK or Применить calls no apply routine.
    if (!FModified)
        return;
    FModified = false;
    btnApply->setEnabled(false);
    ApplyOptionSettings(FServices);
    ApplyInterfaceSettings();
    // The new snapshot makes a later Cancel keep what was just applied.
    FKeptOptions = WorkingOptions;
    FKeptFont = WorkingFont();
}

void TSettingsForm::ShowSelectedPage()
{
    QTreeWidgetItem* node = PagesTree->currentItem();
    if (!node)
        return;
    const int kind = node->data(0, kStateIndexRole).toInt() == 0 ? 0 : 1;
    // Choosing the page already shown does nothing, so its controls are not rebuilt.
    if (FPage && FPageKind == kind)
        return;
    // The old page can go before the new one is built, because its edits already live in the
    // working copies.
    delete FPage;
    FPage = nullptr;
    FPageKind = -1;
    try {
        FPage = CreatePage(kind);
        FPageKind = kind;
        PageContainer->layout()->addWidget(FPage);
        // Tab order is redone for each new page, because its controls were created after the
        // buttons.
        OrderTabs();
        FPage->show();
    } catch (const std::exception&) {
        // The page area stays empty; the dialog stays usable (the throw is in the crash log).
        delete FPage;
        FPage = nullptr;
        FPageKind = -1;
    }
}

void TSettingsForm::OrderTabs()
{
    // A page made after the buttons would come last in the Tab order: tree, the page's
    // controls, then OK, Отмена, Применить.
    QWidget* previous = PagesTree;
    if (FPage) {
        std::vector<QWidget*> controls;
        // Walks the focus chain from the page until it leaves the page's subtree or returns to the
        // page, keeping only widgets that Tab can reach.
        for (QWidget* w = FPage->nextInFocusChain(); w != FPage && FPage->isAncestorOf(w); w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                controls.push_back(w);
        for (QWidget* w : controls) {
            setTabOrder(previous, w);
            previous = w;
        }
    }
    for (QWidget* w : {static_cast<QWidget*>(btnOk), static_cast<QWidget*>(btnCancel), static_cast<QWidget*>(btnApply)}) {
        setTabOrder(previous, w);
        previous = w;
    }
}

bool TSettingsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PagesTree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true consumes these keys, so they neither reach the tree nor press a dialog
        // button.
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            ShowSelectedPage();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
