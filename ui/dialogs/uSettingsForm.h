#pragma once
// The settings dialog: a page tree (options, interface), the page shown beside it, and
// OK, Cancel and Apply. The pages edit the working copies directly; Apply (and OK) copy
// them over the applied ones.
#include "ui/ModalRun.h"
#include "ui/OptionSettings.h"

#include <QDialog>
#include <QFont>

#include <functional>

class QLabel;
class QPushButton;
class QSplitter;
class QTreeWidget;

class TSettingsForm : public QDialog {
public:
    explicit TSettingsForm(const TOptionServices& services, QWidget* parent = nullptr);
    ~TSettingsForm() override;

    // Shows the options page and runs the dialog. OK applies what was edited; Cancel (or
    // Escape, or the close box) puts the working copies back as they were at the opening
    // or the last Apply, so nothing cancelled is written at exit. True when closed with OK.
    bool Execute();
    // The part of Execute before the dialog runs: not modified, the options page shown.
    void Prepare();

    void SetModified();
    bool Modified() const { return FModified; }
    // Applies the working copies when something was edited since the last apply.
    void Apply();
    void ShowSelectedPage();
    QWidget* Page() const { return FPage; }

    QTreeWidget* PagesTree = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* PageContainer = nullptr;
    QWidget* BtnsPanel = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;

    // How the dialog runs, and the save-file and font dialogs of its pages (empty text or
    // false: the user cancelled). The save-file dialog chooses a log to append to, so an
    // existing file is asked about as one the events go after, never replaced. Tests put
    // in drivers.
    TRunModal RunModal = ExecModal;
    std::function<QString(const QString& current)> AskSaveFileName;
    std::function<bool(QFont& font)> AskFont;
    // Builds the page of a tree node's state index (0 options, else interface).
    std::function<QWidget*(int stateIndex)> CreatePage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DropUnapplied();
    void OrderTabs();

    TOptionServices FServices;
    // The working copies as a Cancel leaves them.
    TOptions FKeptOptions;
    QFont FKeptFont;
    QWidget* FPage = nullptr;
    int FPageKind = -1;
    bool FModified = false;
};

// The bold teal caption on silver at the top of each settings page.
QLabel* MakeSettingsTitle(const QString& text, QWidget* parent);
