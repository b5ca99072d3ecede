/*
 * Runs the resource conditions page over the form's working copy of constraints. Each condition is
 * a mask text with an include or exclude flag, shown in one headerless column whose captions can
 * be edited in place. Row i is always resource i of the working copy, and every page hook indexes
 * that list directly. A row comes either from a preset mask that opens straight into editing, or
 * from a folder chosen in the browser and turned into a mask by FolderMask. Two globals carry the
 * last mask and the last folder over to later pages, and FNewMaskIndex marks the row whose first
 * edit may replace the remembered mask.
 */
#include "ui/constraints/uConstraintsResource.h"

#include "filtering/uItemConstraints.h"
#include "platform/PathMatch.h"
#include "platform/ShareMounts.h"

#include <QDir>
#include <QPushButton>
#include <QTreeView>

// Replaced only when the row just added by "Добавить маску" gets a non-blank, changed text on its
// first edit.
QString LastMask = QStringLiteral("*.exe");
QString LastBrowseFolder;

namespace {

// Mode 0 is include and mode 1 is exclude; ModeOf and SetModeOf map the Exclude flag onto these
// two indices.
TConditionPage::TModes ResourceModes()
{
    return {{QStringLiteral("Включение"), QStringLiteral("Исключение")},
        {ModeIcon(TModeImage::TriangleRight), ModeIcon(TModeImage::Cross)}};
}

// Blanks and control characters at both ends, as the edit's emptiness test sees them.
bool BlankText(const QString& text)
{
    // Any character above code 32 counts as content, so "  \t" is blank but " a " is not.
    for (QChar c : text)
        if (c.unicode() > 32)
            return false;
    return true;
}

} // namespace

QString FolderMask(const QString& folder, IShareMounts* mounts)
{
    // Only absolute paths are matched against the share mounts; a relative folder, or no mounts
    // object, falls through to the slash conversion.
    if (mounts && folder.startsWith(u'/')) {
        // The path is cleaned before matching, so "/mnt/x/../s" is compared as "/mnt/s"; a share
        // path that is found is returned unchanged.
        if (const std::optional<QString> onShare = SharePathOf(QDir::cleanPath(folder), mounts->Mounts(), mounts->GvfsRoot()))
            return *onShare;
    }
    // Resources are SMB paths with backslashes; a folder chosen here may use slashes.
    QString path = folder;
    // For example, "C:/data/bin" becomes "C:\data\bin" before its root is dropped.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return PathSkipRoot(path);
}

QWidget* CreateResourcePage(TConstraintsForm& Owner) { return new TResourceConstraintsFrame(Owner); }

TResourceConstraintsFrame::TResourceConstraintsFrame(TConstraintsForm& Owner)
    : TConditionPage(Owner, QStringLiteral("Сетевые Ресурсы"), {QStringLiteral("Resource")}, {220}, ResourceModes())
{
    setObjectName(QStringLiteral("ResourceConstraintsFrame"));
    CondList->setHeaderHidden(true);
    // Editing starts only on a click on a row that is already selected, or on F2 through
    // PageKeyDown, so a single click only selects.
    CondList->setEditTriggers(QAbstractItemView::SelectedClicked);
    btnAdd = new QPushButton(QStringLiteral("Добавить..."), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnAddMask = new QPushButton(QStringLiteral("Добавить маску"), this);
    btnAddMask->setObjectName(QStringLiteral("btnAddMask"));
    AddButton(btnAdd);
    AddButton(btnAddMask);
    connect(btnAdd, &QPushButton::clicked, this, &TResourceConstraintsFrame::btnAddClick);
    connect(btnAddMask, &QPushButton::clicked, this, &TResourceConstraintsFrame::btnAddMaskClick);

    // The browser starts in the folder where the last page's browse ended.
    FBrowseDirectory = LastBrowseFolder;
    FNewMaskIndex = -1;
    UpdateList();
}

int TResourceConstraintsFrame::ConditionCount() const { return ConstraintsForm().Working().ResourceCount(); }

int TResourceConstraintsFrame::ModeOf(int index) const
{
    return ConstraintsForm().Working().GetResource(index)->Exclude ? 1 : 0;
}

void TResourceConstraintsFrame::SetModeOf(int index, int mode)
{
    ConstraintsForm().Working().GetResource(index)->Exclude = mode == 1;
}

void TResourceConstraintsFrame::DeleteCondition(int index) { ConstraintsForm().Working().DeleteResource(index); }

void TResourceConstraintsFrame::ClearConditions() { ConstraintsForm().Working().ClearResources(); }

QStringList TResourceConstraintsFrame::ConditionTexts(int index) const
{
    return {ConstraintsForm().Working().GetResource(index)->Mask};
}

void TResourceConstraintsFrame::EditRow(int row)
{
    CondList->setFocus();
    CondList->edit(CondList->model()->index(row, 0));
}

bool TResourceConstraintsFrame::PageKeyDown(int key)
{
    if (key != Qt::Key_F2)
        return false;
    EditRow(SelectedRow());
    return true;
}

void TResourceConstraintsFrame::btnAddMaskClick()
{
    TResourceCondition condition;
    condition.Exclude = false;
    condition.Mask = LastMask;
    // AddResource returns the new row's index; it is kept so that CondListEdited can tell this
    // row's first edit from any other edit.
    FNewMaskIndex = ConstraintsForm().Working().AddResource(condition);
    ConstraintsForm().SetModified();
    UpdateList();
    // UpdateList has to run first, so that the new row exists in the view before its editor opens.
    EditRow(FNewMaskIndex);
}

void TResourceConstraintsFrame::CondListEdited(int row, const QString& text)
{
    TResourceCondition* condition = ConstraintsForm().Working().GetResource(row);
    // A blank or unchanged text leaves the mask alone, so cancelling the new row's edit keeps
    // LastMask as the row's text.
    if (!BlankText(text) && text != condition->Mask) {
        condition->Mask = text;
        if (row == FNewMaskIndex)
            LastMask = text;
        ConstraintsForm().SetModified();
    }
    // Reset after every edit, so only the first edit of a newly added row can update LastMask.
    FNewMaskIndex = -1;
}

void TResourceConstraintsFrame::btnAddClick()
{
    const QString folder = ConstraintsForm().Env().BrowseFolder(FBrowseDirectory);
    // An empty result means the browse was cancelled: nothing is added, and both remembered
    // folders stay as they were.
    if (folder.isEmpty())
        return;
    LastBrowseFolder = folder;
    FBrowseDirectory = folder;
    TResourceCondition condition;
    condition.Exclude = false;
    condition.Mask = FolderMask(folder, ConstraintsForm().Env().Mounts);
    const int index = ConstraintsForm().Working().AddResource(condition);
    ConstraintsForm().SetModified();
    UpdateList();
    // A folder row is selected, not opened for editing as a new mask row is.
    SelectRow(index);
}
