#pragma once
// The constraints editor: one modal dialog that edits a constraint set together with the
// settings of the feature that owns it (the filter or the find). The condition pages edit
// a working copy; OK and Apply copy it back into the caller's set.
#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class CComputerResolutionSvc;
class CPhysResolutionSvc;
class IMessageBox;
class IShareMounts;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TConstraintsForm;
class TItemConstraints;
namespace ScreenFit {
class TYieldingArea;
}

// A page's class: makes the page with the dialog as owner and parent.
using TFrameClass = QWidget* (*)(TConstraintsForm& Owner);

// What a caller gives the editor: the first node's text, the class of the general page
// and the routine that applies that page's settings.
struct TGeneralConstraintsTemplate {
    QString Title;
    TFrameClass FrameClass = nullptr;
    std::function<void()> OnApply;
    // Copies the general page's working settings and gives the routine that puts the copy
    // back: a Cancel leaves them as they were at the opening or the last Apply.
    std::function<std::function<void()>()> KeepSettings;
};

// What the pages reach outside the dialog. Any service may be null (the pages then show
// addresses without names). The dialog hooks run the modal windows; tests replace them to
// drive those windows through their widgets without blocking.
struct TConstraintsEnv {
    CComputerResolutionSvc* Computers = nullptr;
    CPhysResolutionSvc* Phys = nullptr;
    IMessageBox* Boxes = nullptr;
    // Which folders lie on SMB shares; null: none known, so folders are taken as local.
    IShareMounts* Mounts = nullptr;
    // Runs a dialog modally and gives its result; default QDialog::exec.
    std::function<int(QDialog&)> ExecModal;
    // A folder chosen from Start, "" when cancelled.
    std::function<QString(const QString& Start)> BrowseFolder;
    // A log file to append to, "" when cancelled; an existing file is asked about first.
    std::function<QString(const QString& Current)> AskSaveFileName;

    // The program's dialogs for the hooks left empty.
    static TConstraintsEnv WithDefaults(TConstraintsEnv env);
};

// The base of every page: a frame owned by the dialog.
class TConstraintsPage : public QWidget {
public:
    explicit TConstraintsPage(TConstraintsForm& Owner);
    TConstraintsForm& ConstraintsForm() const { return FOwner; }

private:
    TConstraintsForm& FOwner;
};

class TConstraintsForm : public QDialog {
public:
    explicit TConstraintsForm(TConstraintsEnv Env, QWidget* parent = nullptr);
    ~TConstraintsForm() override;

    // Runs the dialog on Constraints; true when it was closed with OK.
    bool Execute(TItemConstraints& Constraints, const TGeneralConstraintsTemplate& Template);

    // For the pages.
    TItemConstraints& Working() const { return *FWorking; }
    void SetModified();
    void SetSettingsModified();
    bool SettingsModified() const { return FSettingsModified; }
    bool ConstraintsModified() const { return FConstraintsModified; }
    const TConstraintsEnv& Env() const { return FEnv; }
    // Runs a page's dialog through the environment's hook.
    int ExecModal(QDialog& dialog) const;

    // OK and Apply.
    void Apply();
    // Shows the page of the tree's selected node (click, Space or Enter, Execute).
    void ShowSelectedPage();
    // Selects the node of page number and shows it, as a click on it does.
    void PagesTreeClickPage(int pageNumber);

    QWidget* CurrentPage() const { return FCurrentPage; }
    const TGeneralConstraintsTemplate& Template() const { return FTemplate; }

    QTreeWidget* PagesTree = nullptr;
    QWidget* PageContainer = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void btnApplyClick();

    TConstraintsEnv FEnv;
    TGeneralConstraintsTemplate FTemplate;
    // Around PageContainer: a page larger than the screen scrolls.
    ScreenFit::TYieldingArea* FPageArea = nullptr;
    QWidget* FCurrentPage = nullptr;
    TFrameClass FCurrentPageClass = nullptr;
    TItemConstraints* FTarget = nullptr;
    bool FSettingsModified = false;
    bool FConstraintsModified = false;
    std::unique_ptr<TItemConstraints> FWorking;
    std::function<void()> FRestoreSettings;
};

// The condition pages, in page-number order 1 to 5.
QWidget* CreateTimestampPage(TConstraintsForm& Owner);
QWidget* CreateIPPage(TConstraintsForm& Owner);
QWidget* CreateMACPage(TConstraintsForm& Owner);
QWidget* CreateActionPage(TConstraintsForm& Owner);
QWidget* CreateResourcePage(TConstraintsForm& Owner);
