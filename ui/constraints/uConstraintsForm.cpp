/*
 * Builds the constraints dialog: a page tree on the left, the current page in a scrolling area on
 * the right, and OK, Cancel and Apply below. Execute copies the caller's set into a working copy,
 * shows the selected page and runs the dialog through the environment's modal hook. The pages edit
 * only that copy and flag either the constraints or the settings as changed. Apply copies the
 * working set back to the caller's set and runs the template's apply routine, each only when its
 * own flag is set. One page exists at a time: its class makes it when its node is chosen, and it
 * is deleted before the working copy it may point into.
 */
#include "ui/constraints/uConstraintsForm.h"

#include "filtering/uItemConstraints.h"
#include "ui/FileDialogs.h"
#include "ui/ScreenFit.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// Each tree node stores its page number under this role: 0 for the root, which is the general
// page, and 1 to 5 for the condition nodes in array order.
constexpr int kPageNumberRole = Qt::UserRole;

// Node texts and page classes share an index: node i gets page number i + 1 and is made by
// kConditionPages[i].
const char* const kConditionNodes[5] = {"Дата/Время", "Компьютер", "MAC адреса", "Действия", "Ресурсы"};
const TFrameClass kConditionPages[5] = {CreateTimestampPage, CreateIPPage, CreateMACPage, CreateActionPage,
    CreateResourcePage};

// The page tree as wide as its node texts need, whatever the user's font.
void FitTreeWidth(QTreeWidget* tree)
{
    const QTreeWidgetItem* root = tree->topLevelItem(0);
    if (!root)
        return;
    int widest = tree->fontMetrics().horizontalAdvance(root->text(0));
    // Children are drawn one indentation step further in, so their widths count it; the root's
    // width does not.
    for (int i = 0; i < root->childCount(); ++i)
        widest = std::max(widest, tree->indentation() + tree->fontMetrics().horizontalAdvance(root->child(i)->text(0)));
    const int cellMargins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
    // For example, with indentation 20, a root text of 80 px and a widest child text of 70 px,
    // widest = max(80, 20 + 70) = 90. A focus margin of 2 gives cell margins of 2 * 3 = 6, and a 1
    // px frame then gives a minimum of 20 + 90 + 6 + 2 + 4 = 122.
    tree->setMinimumWidth(tree->indentation() + widest + cellMargins + 2 * tree->frameWidth() + 4);
}

} // namespace

// Only the hooks the caller left empty are filled, so a test that sets ExecModal keeps its own.
TConstraintsEnv TConstraintsEnv::WithDefaults(TConstraintsEnv env)
{
    if (!env.ExecModal)
        env.ExecModal = [](QDialog& dialog) { return dialog.exec(); };
    if (!env.BrowseFolder)
        env.BrowseFolder = [](const QString& start) { return FileDialogs::AskExistingDirectory(nullptr, start); };
    if (!env.AskSaveFileName)
        env.AskSaveFileName = [boxes = env.Boxes](const QString& current) {
            return FileDialogs::AskLogFileName(nullptr, current, [boxes](const QString& file) {
                return !boxes || FileDialogs::ChooseExistingLog(*boxes, file);
            });
        };
    return env;
}

// Pages are parented to PageContainer so its layout can hold them, and they keep the dialog to
// reach the working copy and the environment.
TConstraintsPage::TConstraintsPage(TConstraintsForm& Owner) : QWidget(Owner.PageContainer), FOwner(Owner) {}

TConstraintsForm::TConstraintsForm(TConstraintsEnv Env, QWidget* parent)
    : QDialog(parent), FEnv(TConstraintsEnv::WithDefaults(std::move(Env)))
{
    setObjectName(QStringLiteral("ConstraintsForm"));
    setWindowTitle(QStringLiteral("Настройки Ограничений"));
    resize(620, 400);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    PagesTree = new QTreeWidget(splitter);
    PagesTree->setObjectName(QStringLiteral("PagesTree"));
    PagesTree->setHeaderHidden(true);
    PagesTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PagesTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The filter lets Space and Enter on the tree open the selected page; see eventFilter.
    PagesTree->installEventFilter(this);
    PageContainer = new QWidget(splitter);
    PageContainer->setObjectName(QStringLiteral("PageContainer"));
    PageContainer->setMinimumSize(360, 305);
    auto* pageLayout = new QVBoxLayout(PageContainer);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    splitter->addWidget(PagesTree);
    // A page larger than the screen scrolls; the buttons below stay in reach.
    FPageArea = new ScreenFit::TYieldingArea(PageContainer, splitter);
    splitter->addWidget(FPageArea);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({150, 460});

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnApply->setObjectName(QStringLiteral("btnApply"));
    // No default button: Enter in an edit or a list must not close the editor.
    for (QPushButton* b : {btnOk, btnCancel, btnApply})
        b->setAutoDefault(false);
    // Apply stays disabled until a page calls SetModified or SetSettingsModified, and Apply
    // disables it again.
    btnApply->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnApply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);

    // OK applies first, so pending changes reach the caller before Execute sees Accepted.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        btnApplyClick();
        accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, &TConstraintsForm::btnApplyClick);
    connect(PagesTree, &QTreeWidget::itemClicked, this, [this] { ShowSelectedPage(); });
    // The tree is built with the root selected, but no page is made: FWorking is still empty, so
    // ShowSelectedPage shows nothing until Execute runs.
    FormCreate();
}

TConstraintsForm::~TConstraintsForm()
{
    // The pages go before the working copy they point into.
    delete FCurrentPage;
    FCurrentPage = nullptr;
}

// The root's text is left empty here; Execute sets it from the template's Title on each run.
void TConstraintsForm::FormCreate()
{
    FCurrentPage = nullptr;
    auto* root = new QTreeWidgetItem(PagesTree);
    root->setData(0, kPageNumberRole, 0);
    for (int i = 0; i < 5; ++i) {
        auto* child = new QTreeWidgetItem(root, {QString::fromUtf8(kConditionNodes[i])});
        child->setData(0, kPageNumberRole, i + 1);
    }
    root->setExpanded(true);
    PagesTree->setCurrentItem(root);
    // The node texts are never cut, whatever the user's font.
    FitTreeWidth(PagesTree);
}

// Pages call this rather than exec, so a hook replaced in tests drives their dialogs too.
int TConstraintsForm::ExecModal(QDialog& dialog) const { return FEnv.ExecModal(dialog); }

bool TConstraintsForm::Execute(TItemConstraints& Constraints, const TGeneralConstraintsTemplate& Template)
{
    FTemplate = Template;
    FSettingsModified = false;
    FConstraintsModified = false;
    FTarget = &Constraints;
    // The guard runs on every exit from Execute, whether normal or by exception. As a result no
    // page, working copy or restore routine outlives one run, and the next Execute starts fresh.
    struct TWorkingGuard {
        TConstraintsForm& Form;
        ~TWorkingGuard()
        {
            // The page may point into the working copy: it goes first.
            delete Form.FCurrentPage;
            Form.FCurrentPage = nullptr;
            Form.FCurrentPageClass = nullptr;
            Form.FWorking.reset();
            Form.FTarget = nullptr;
            Form.FRestoreSettings = nullptr;
        }
    } guard {*this};
    // Before the general page is made: it starts the working settings from the applied ones.
    FRestoreSettings = FTemplate.KeepSettings ? FTemplate.KeepSettings() : nullptr;
    // The working copy is made anew on each run and filled by Assign, so pages never touch the
    // caller's set before Apply.
    FWorking = std::make_unique<TItemConstraints>();
    FWorking->Assign(Constraints);
    PagesTree->topLevelItem(0)->setText(0, Template.Title);
    FitTreeWidth(PagesTree);
    // The tree keeps whichever node was selected when the previous run ended; that node's page is
    // made now that the working copy exists.
    ShowSelectedPage();
    // Only Accepted counts as OK; Cancel, Esc and the window's close button all end as Rejected.
    const bool ok = ExecModal(*this) == QDialog::Accepted;
    // Cancelled edits must not reach the settings saved at exit.
    if (!ok && FRestoreSettings)
        FRestoreSettings();
    return ok;
}

void TConstraintsForm::ShowSelectedPage()
{
    QTreeWidgetItem* node = PagesTree->currentItem();
    if (!node || !FWorking)
        return;
    // The stored number is masked before use. Any value above 5 selects no page, and the current
    // page stays.
    const int page = node->data(0, kPageNumberRole).toInt() & 0x7F;
    if (page > 5)
        return;
    // Page 0 is the caller's general page; pages 1 to 5 come from kConditionPages.
    const TFrameClass pageClass = page == 0 ? FTemplate.FrameClass : kConditionPages[page - 1];
    // Choosing the node of the page already shown keeps that page, along with any unapplied text
    // in its edits, instead of making it again.
    if (FCurrentPage && FCurrentPageClass == pageClass)
        return;
    delete FCurrentPage;
    FCurrentPage = nullptr;
    FCurrentPageClass = nullptr;
    // A template without a general page leaves the area empty when the root is chosen.
    if (!pageClass)
        return;
    try {
        QWidget* made = pageClass(*this);
        FCurrentPage = made;
        FCurrentPageClass = pageClass;
        PageContainer->layout()->addWidget(made);
        // A page's buttons must not become the dialog's default either.
        for (QPushButton* b : made->findChildren<QPushButton*>())
            if (b->window() == this)
                b->setAutoDefault(false);
        made->show();
        made->update();
        // No text of a page is cut: the page area is as wide as the page needs, and the
        // window grows to show it whole where the screen has room.
        PageContainer->setMinimumWidth(std::max(360, made->minimumSizeHint().width()));
        // Activating the layout now makes the new minimum reach FPageArea's sizes before they are
        // read below.
        if (QLayout* whole = layout())
            whole->activate();
        // For example, if the page needs 500 x 300 unscrolled and the area is 460 x 305, missing
        // is (40, -5), clamped to (40, 0). The window then grows 40 px wider, capped by the room
        // the screen gives.
        const QSize missing = (FPageArea->Unscrolled() - FPageArea->size()).expandedTo(QSize(0, 0));
        if (missing.width() > 0 || missing.height() > 0)
            resize((size() + missing).boundedTo(ScreenFit::Room(this, screen())));
    } catch (const std::exception&) {
        // The area stays empty; the throw is in the crash log already.
        delete FCurrentPage;
        FCurrentPage = nullptr;
        FCurrentPageClass = nullptr;
    }
}

// 0 picks the root and n picks child n - 1; a number past the last child leaves the selection as
// it is.
void TConstraintsForm::PagesTreeClickPage(int pageNumber)
{
    QTreeWidgetItem* root = PagesTree->topLevelItem(0);
    QTreeWidgetItem* node = pageNumber == 0 ? root : root->child(pageNumber - 1);
    if (!node)
        return;
    PagesTree->setCurrentItem(node);
    ShowSelectedPage();
}

bool TConstraintsForm::eventFilter(QObject* watched, QEvent* event)
{
    // Arrow keys only move the tree's current node. Space, Return and Enter open that node's page
    // and are consumed, so the tree does not act on them too.
    if (watched == PagesTree && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            ShowSelectedPage();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TConstraintsForm::keyPressEvent(QKeyEvent* event)
{
    // Enter that no control took: a focused button is pressed, as on Windows; anywhere
    // else it does nothing.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            if (button && button->isEnabled())
                button->click();
            // Returning without calling the base handler keeps QDialog from acting on this Enter
            // itself.
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// Constraint changes and settings changes are flagged separately, so Apply copies the working set
// or runs the settings routine only for what changed.
void TConstraintsForm::SetModified()
{
    FConstraintsModified = true;
    btnApply->setEnabled(true);
}

void TConstraintsForm::SetSettingsModified()
{
    FSettingsModified = true;
    btnApply->setEnabled(true);
}

void TConstraintsForm::Apply()
{
    // The working set replaces the caller's only when a page changed it. The flag is cleared
    // first, so a second Apply copies nothing.
    if (FConstraintsModified && FTarget && FWorking) {
        FConstraintsModified = false;
        FTarget->Assign(*FWorking);
    }
    btnApply->setEnabled(false);
    if (FSettingsModified) {
        FSettingsModified = false;
        if (FTemplate.OnApply)
            FTemplate.OnApply();
        // A new copy of the settings is taken after they are applied, so a later Cancel puts back
        // this Apply's state rather than the opening one.
        if (FTemplate.KeepSettings)
            FRestoreSettings = FTemplate.KeepSettings();
    }
}

void TConstraintsForm::btnApplyClick() { Apply(); }
