#pragma once
// The options page of the settings dialog: start-up actions, the tray and the log files,
// edited directly in the working options.
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSettingsForm;

class TSettingsOptionFrame : public QWidget {
public:
    explicit TSettingsOptionFrame(TSettingsForm& owner);

    QLabel* TitlePanel = nullptr;
    QCheckBox* NethoodCheck = nullptr;
    QCheckBox* TrayCheck = nullptr;
    QCheckBox* MonitorCheck = nullptr;
    QCheckBox* MonitorLogCheck = nullptr;
    QLineEdit* MonitorLogEdit = nullptr;
    QPushButton* btnMonitorLogBrowse = nullptr;
    QCheckBox* ComputersLogCheck = nullptr;
    QLineEdit* ComputersLogEdit = nullptr;
    QPushButton* btnComputersLogBrowse = nullptr;

    void btnMonitorLogBrowseClick();
    void btnComputersLogBrowseClick();

private:
    void SetModified();
    // Marks the dialog modified when the working value now differs from the applied one.
    void CheckClicked(bool& working, bool applied, bool value);
    void EnableLogControls();

    TSettingsForm& FOwner;
};
