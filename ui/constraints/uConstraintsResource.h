#pragma once
// The resource conditions page: file-name wildcard masks that an event's resource must
// match, or must not; typed in place or taken from a chosen folder.
#include "ui/constraints/ConditionPage.h"

// The text a new mask starts with, and the folder the folder browser starts in; both
// carry over to later pages.
extern QString LastMask;
extern QString LastBrowseFolder;

class TResourceConstraintsFrame : public TConditionPage {
public:
    explicit TResourceConstraintsFrame(TConstraintsForm& Owner);

    void btnAddMaskClick();
    void btnAddClick();
    // Starts the in-place edit of a row's caption.
    void EditRow(int row);
    int NewMaskIndex() const { return FNewMaskIndex; }
    QString BrowseDirectory() const { return FBrowseDirectory; }

    QPushButton* btnAdd = nullptr;
    QPushButton* btnAddMask = nullptr;

    int ConditionCount() const override;
    int ModeOf(int index) const override;
    void SetModeOf(int index, int mode) override;
    void DeleteCondition(int index) override;
    void ClearConditions() override;
    QStringList ConditionTexts(int index) const override;
    bool CaptionEditable() const override { return true; }
    void CondListEdited(int row, const QString& text) override;
    bool PageKeyDown(int key) override;

private:
    int FNewMaskIndex = -1;
    QString FBrowseDirectory;
};

class IShareMounts;

// A chosen folder as a mask, with backslashes: for a folder on an SMB share its path below
// the share, as events name it; otherwise the path without its root.
QString FolderMask(const QString& folder, IShareMounts* mounts = nullptr);
