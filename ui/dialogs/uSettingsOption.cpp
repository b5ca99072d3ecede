/*
 * Builds the options page: start-up and tray check boxes, plus two log check boxes each with a
 * file name and a browse button, all bound to WorkingOptions. Every control writes its value into
 * the working options as it changes and tells the owner dialog through SetModified. The log edits
 * and browse buttons are enabled only while their box is checked. The page is rebuilt each time it
 * is chosen again, so its constructor decides whether to restart from the committed options.
 */
#include "ui/dialogs/uSettingsOption.h"

#include "ui/OptionSettings.h"
#include "ui/dialogs/uSettingsForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

TSettingsOptionFrame::TSettingsOptionFrame(TSettingsForm& owner) : QWidget(owner.PageContainer), FOwner(owner)
{
    setObjectName(QStringLiteral("SettingsOptionFrame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    TitlePanel = MakeSettingsTitle(QStringLiteral("Настройки"), this);
    column->addWidget(TitlePanel);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(8, 8, 8, 8);
    auto check = [this](QCheckBox*& box, const char* name, const QString& caption) {
        box = new QCheckBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
    };
    auto file = [this](QLineEdit*& edit, const char* editName, QPushButton*& browse, const char* browseName) {
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editName));
        browse = new QPushButton(QStringLiteral("..."), this);
        browse->setObjectName(QString::fromLatin1(browseName));
        browse->setFixedWidth(28);
    };
    check(NethoodCheck, "NethoodCheck", QStringLiteral("Сканировать nethood при старте"));
    check(TrayCheck, "TrayCheck", QStringLiteral("Минимизировать в системный трай"));
    check(MonitorCheck, "MonitorCheck", QStringLiteral("Мониторинг при старте"));
    check(MonitorLogCheck, "MonitorLogCheck", QStringLiteral("Журнал событий"));
    file(MonitorLogEdit, "MonitorLogEdit", btnMonitorLogBrowse, "btnMonitorLogBrowse");
    check(ComputersLogCheck, "ComputersLogCheck", QStringLiteral("Сохранить список компьютеров"));
    file(ComputersLogEdit, "ComputersLogEdit", btnComputersLogBrowse, "btnComputersLogBrowse");
    grid->addWidget(NethoodCheck, 0, 0, 1, 2);
    grid->addWidget(TrayCheck, 1, 0, 1, 2);
    grid->addWidget(MonitorCheck, 2, 0, 1, 2);
    grid->addWidget(MonitorLogCheck, 3, 0, 1, 2);
    grid->addWidget(MonitorLogEdit, 4, 0);
    grid->addWidget(btnMonitorLogBrowse, 4, 1);
    grid->addWidget(ComputersLogCheck, 5, 0, 1, 2);
    grid->addWidget(ComputersLogEdit, 6, 0);
    grid->addWidget(btnComputersLogBrowse, 6, 1);
    column->addLayout(grid);
    column->addStretch(1);

    // An unmodified dialog restarts from the committed options; once modified, the working copy
    // already holds this session's edits and is shown as is.
    if (!FOwner.Modified()) {
        // Opening starts from the applied options. A log name whose box is off was never
        // applied: it stays as stored, shown for when the box is switched on.
        const TOptions stored = WorkingOptions;
        WorkingOptions = CommittedOptions;
        // Keyed on the committed log flags: when Monitor is committed on, the committed file name
        // is taken as well.
        if (!WorkingOptions.Monitor)
            WorkingOptions.MonitorFile = stored.MonitorFile;
        if (!WorkingOptions.Computers)
            WorkingOptions.ComputersFile = stored.ComputersFile;
    }
    {
        // Filling is not a user's edit.
        const QSignalBlocker b1(MonitorLogEdit), b2(ComputersLogEdit);
        // Only the edits need blocking: the check boxes are connected to clicked, which setChecked
        // does not emit.
        NethoodCheck->setChecked(WorkingOptions.NethoodStartup);
        TrayCheck->setChecked(WorkingOptions.SystemTray);
        MonitorCheck->setChecked(WorkingOptions.MonitorStartup);
        MonitorLogCheck->setChecked(WorkingOptions.Monitor);
        MonitorLogEdit->setText(WorkingOptions.MonitorFile);
        ComputersLogCheck->setChecked(WorkingOptions.Computers);
        ComputersLogEdit->setText(WorkingOptions.ComputersFile);
    }
    // Runs after filling, because it reads the enabled state from the boxes, not from the options.
    EnableLogControls();

    // A check box marks the dialog modified only when its new value differs from the committed
    // one.
    connect(NethoodCheck, &QCheckBox::clicked, this, [this](bool on) {
        CheckClicked(WorkingOptions.NethoodStartup, CommittedOptions.NethoodStartup, on);
    });
    connect(TrayCheck, &QCheckBox::clicked, this, [this](bool on) {
        CheckClicked(WorkingOptions.SystemTray, CommittedOptions.SystemTray, on);
    });
    connect(MonitorCheck, &QCheckBox::clicked, this, [this](bool on) {
        CheckClicked(WorkingOptions.MonitorStartup, CommittedOptions.MonitorStartup, on);
    });
    connect(MonitorLogCheck, &QCheckBox::clicked, this, [this](bool on) {
        // The enabled state follows the box even when the click matches the committed value and
        // marks nothing.
        EnableLogControls();
        CheckClicked(WorkingOptions.Monitor, CommittedOptions.Monitor, on);
    });
    connect(ComputersLogCheck, &QCheckBox::clicked, this, [this](bool on) {
        EnableLogControls();
        CheckClicked(WorkingOptions.Computers, CommittedOptions.Computers, on);
    });
    // Any text change marks the dialog modified, whether typed or set by a browse, even when it
    // returns to the committed name.
    connect(MonitorLogEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        WorkingOptions.MonitorFile = text;
        SetModified();
    });
    connect(ComputersLogEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        WorkingOptions.ComputersFile = text;
        SetModified();
    });
    connect(btnMonitorLogBrowse, &QPushButton::clicked, this, &TSettingsOptionFrame::btnMonitorLogBrowseClick);
    connect(btnComputersLogBrowse, &QPushButton::clicked, this, &TSettingsOptionFrame::btnComputersLogBrowseClick);
}

void TSettingsOptionFrame::SetModified() { FOwner.SetModified(); }

void TSettingsOptionFrame::CheckClicked(bool& working, bool applied, bool value)
{
    // The working value is always written. Example: with committed true, a click to false marks
    // the dialog modified; a click back to true writes true but calls nothing, so the earlier mark
    // stays.
    working = value;
    if (working != applied)
        SetModified();
}

void TSettingsOptionFrame::EnableLogControls()
{
    const bool monitor = MonitorLogCheck->isChecked();
    MonitorLogEdit->setEnabled(monitor);
    btnMonitorLogBrowse->setEnabled(monitor);
    const bool computers = ComputersLogCheck->isChecked();
    ComputersLogEdit->setEnabled(computers);
    btnComputersLogBrowse->setEnabled(computers);
}

void TSettingsOptionFrame::btnMonitorLogBrowseClick()
{
    // An empty answer means the user cancelled and leaves the edit alone. A name goes through
    // setText, so textChanged stores it and marks the dialog modified.
    const QString name = FOwner.AskSaveFileName(MonitorLogEdit->text());
    if (!name.isEmpty())
        MonitorLogEdit->setText(name);
}

void TSettingsOptionFrame::btnComputersLogBrowseClick()
{
    const QString name = FOwner.AskSaveFileName(ComputersLogEdit->text());
    if (!name.isEmpty())
        ComputersLogEdit->setText(name);
}
