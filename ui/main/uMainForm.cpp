/*
 * The main window. It builds its actions, menus, tool bar, side bar and status-bar notices;
 * FormCreate then creates the services from the environment's slots, reads the settings and shows
 * the live view. One content view at a time (live, filtered or sessions) sits in the content area.
 * ShowView replaces it, and every action's trigger schedules UpdateActions, which sets enabled and
 * checked states from the services and the shown view. Journals are opened through the monitoring
 * service and saved through QSaveFile. FormDestroy saves the settings, then frees the view and
 * then the services.
 */
#include "ui/main/uMainForm.h"

#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "net/InterfaceWatch.h"
#include "platform/Errors.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/ShellOpen.h"
#include "platform/linux_FileAccess.h"
#include "ui/BusyCursor.h"
#include "ui/FileDialogs.h"
#include "ui/Locales.h"
#include "ui/OptionSettings.h"
#include "ui/ScreenFit.h"
#include "ui/dialogs/uAbout.h"
#include "ui/dialogs/uAdaptersForm.h"
#include "ui/dialogs/uComputersForm.h"
#include "ui/main/CaptureNotices.h"
#include "ui/main/uFilterFrame.h"
#include "ui/lists/uItemsViewDlg.h"
#include "ui/constraints/uConstraintsFilter.h"
#include "ui/constraints/uConstraintsFind.h"
#include "ui/lists/uItemsView.h"
#include "ui/main/uMonitoringFrame.h"
#include "ui/dialogs/uSettingsForm.h"
#include "ui/main/uSessionFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <exception>

namespace {

const QString kAppTitle = QStringLiteral("Vestrel");

// The exception's message is taken as local 8-bit text.
QString ErrorText(const std::exception& e) { return QString::fromLocal8Bit(e.what()); }

// Opens an event file for reading; a failure, or a file that is no regular file (reading a
// named pipe would hold the window until something writes to it), is told in a box.
bool OpenEventFile(QFile& file, IMessageBox& boxes)
{
    QString error;
    switch (OpenRegularFileForReading(file, error)) {
    case TOpenForReading::Opened:
        return true;
    case TOpenForReading::NotRegular:
        boxes.Show(QStringLiteral("\"%1\" не является обычным файлом. Открыть можно только файл событий.").arg(file.fileName()),
            kAppTitle, TMsgButtons::Ok, TMsgIcon::Error);
        return false;
    case TOpenForReading::Failed:
        // Failed leaves the switch for the general box below, which shows the error text filled in
        // by OpenRegularFileForReading.
        break;
    }
    boxes.Show(QStringLiteral("Cannot open \"%1\": %2").arg(file.fileName(), error), kAppTitle, TMsgButtons::Ok,
        TMsgIcon::Error);
    return false;
}

} // namespace

// Follows the live journal: events added while no capture log is on are in no file until
// the journal is saved.
class TMainForm::TJournalChanges final : public IMonitoringListener {
public:
    // Registers on construction and unregisters on destruction, so the object's life bounds the
    // listening; the service must outlive it.
    explicit TJournalChanges(CMonitoringSvc& mon) : FMon(mon) { FMon.AddListener(this); }
    ~TJournalChanges() override { FMon.RemoveListener(this); }

    void ItemsAdded(int, int) override
    {
        // Events added during a load, or while a capture log writes them, are already in a file;
        // only other additions mark the journal unsaved.
        if (!Loading && !FMon.LogActive())
            Unsaved = true;
    }
    // An empty journal has nothing to save.
    void ItemsCleared() override { Unsaved = false; }

    bool Unsaved = false;
    // Set while a file is read into the journal: its events are in that file.
    bool Loading = false;

private:
    CMonitoringSvc& FMon;
};

// Key under which the window's values and every settings group are read and written; each group
// after the first reopens it from here.
const QString kSettingsRoot = QStringLiteral("\\Software\\Holmbridge\\Vestrel");

// Reads up to 16 bytes as four little-endian signed 32-bit values: left, top, and an exclusive
// right and bottom, as EncodeWindowClient writes them. Shorter data is padded with zeros, and
// longer data is refused.
std::optional<QRect> DecodeWindowClient(const QByteArray& data)
{
    if (data.size() > 16)
        return std::nullopt;
    char bytes[16] = {};
    std::copy(data.begin(), data.end(), bytes);
    // In 64 bits: the corners may lie anywhere in 32, their distance not.
    const qint64 left = qFromLittleEndian<qint32>(bytes);
    const qint64 top = qFromLittleEndian<qint32>(bytes + 4);
    const qint64 right = qFromLittleEndian<qint32>(bytes + 8);
    const qint64 bottom = qFromLittleEndian<qint32>(bytes + 12);
    // Example: left INT_MIN and right INT_MAX give a width of 4294967295, above INT_MAX, so the
    // value is refused rather than wrapped.
    const qint64 width = right - left, height = bottom - top;
    // QRect keeps the last pixel inside, right - 1: it must fit as well.
    if (width < INT_MIN || width > INT_MAX || height < INT_MIN || height > INT_MAX || right == INT_MIN
        || bottom == INT_MIN)
        return std::nullopt;
    // A negative width or height passes the checks and gives an empty QRect, which UsablePlacement
    // then refuses.
    return QRect(QPoint(int(left), int(top)), QSize(int(width), int(height)));
}

// Right and bottom are stored one past the last pixel, computed in 64 bits. Example: a 300x200
// rect at 10,20 is stored as 10, 20, 310, 220.
QByteArray EncodeWindowClient(const QRect& rect)
{
    QByteArray data(16, '\0');
    qToLittleEndian<qint32>(rect.left(), data.data());
    qToLittleEndian<qint32>(rect.top(), data.data() + 4);
    qToLittleEndian<qint32>(qint32(qint64(rect.right()) + 1), data.data() + 8);
    qToLittleEndian<qint32>(qint32(qint64(rect.bottom()) + 1), data.data() + 12);
    return data;
}

// Usable means a positive size and an overlap of at least one pixel with some screen's available
// area; an empty screen list refuses every rect.
bool UsablePlacement(const QRect& rect, const std::vector<QRect>& screens)
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return false;
    return std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) { return screen.intersects(rect); });
}

bool TMainFormEnv::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Looks beside the executable for a file with the same base name and a .chm extension. An empty
// result disables the help action in UpdateActions.
QString TMainFormEnv::HelpFile()
{
    const QString exe = QCoreApplication::applicationFilePath();
    if (exe.isEmpty())
        return {};
    const QFileInfo info(exe);
    const QString help = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".chm");
    return QFileInfo::exists(help) ? help : QString();
}

// Only the message boxes are filled in; every other member keeps its default.
TConstraintsEnv TMainFormEnv::ConstraintsEnv()
{
    TConstraintsEnv env;
    env.Boxes = &Boxes();
    return env;
}

// The help file goes to the shell as a file URL, so the system's handler for that type opens it.
void TMainFormEnv::ShowHelp(const QString& helpFile) { Shell().Open(QUrl::fromLocalFile(helpFile).toString()); }

QString TMainFormEnv::LocalesFolder() { return QCoreApplication::applicationDirPath(); }

// Available geometry, so panels and task bars lie outside the rects that placement is checked
// against.
std::vector<QRect> TMainFormEnv::ScreenRects()
{
    std::vector<QRect> rects;
    for (QScreen* screen : QGuiApplication::screens())
        rects.push_back(screen->availableGeometry());
    return rects;
}

// ---------------------------------------------------------------------------------------

TMainForm::TMainForm(TMainFormEnv& env, QWidget* parent) : QMainWindow(parent), FEnv(env)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(kAppTitle);
    setGeometry(214, 128, 772, 526);
    // Actions come first because the menus, tool bar and side bar place them or connect to them,
    // for example the side panel's close button to aShowContPanel.
    CreateActions();
    CreateMenus();
    CreateSideBar();
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    // Widgets of their own, so the actions' status tips do not wipe them. A selected adapter
    // without capture is said first: it is the one the user has to act on.
    auto* notices = new TCaptureNotices(statusBar());
    notices->setObjectName(QStringLiteral("CaptureNotices"));
    // The order of AddNotice sets precedence: the uncaptured-adapters notice gets its width first,
    // and the losses notice gives way to both others.
    FUncapturedLabel = notices->AddNotice(QStringLiteral("UncapturedAdapters"));
    FUncapturedLabel->hide();
    FAdapterWatchLabel = notices->AddNotice(QStringLiteral("AdapterWatch"));
    FAdapterWatchLabel->hide();
    FLossesLabel = notices->AddNotice(QStringLiteral("CaptureLosses"));
    FLossesLabel->setToolTip(QStringLiteral("Пакеты, которые ядро не смогло передать программе за нехваткой места в буфере, "
                                            "каждый один раз, с событием или без (запрос и ответ сервера — два пакета); "
                                            "адаптеры, видящие одни и те же пакеты, считают их каждый у себя. "
                                            "События, отброшенные программой, когда окно слишком отстало."));
    statusBar()->addWidget(notices, 1);
    // Single-shot with a zero interval: any number of ScheduleUpdateActions calls in one pass of
    // the event loop lead to one UpdateActions after them.
    FIdleTimer = new QTimer(this);
    FIdleTimer->setSingleShot(true);
    FIdleTimer->setInterval(0);
    connect(FIdleTimer, &QTimer::timeout, this, &TMainForm::UpdateActions);
    // Refreshes the losses text every 500 ms; UpdateActions runs it only while capture is active.
    FLossesTimer = new QTimer(this);
    FLossesTimer->setInterval(500);
    connect(FLossesTimer, &QTimer::timeout, this, [this] { ShowCaptureLosses(FEnv.Monitoring()); });
    // Only the back pointer is set here; FormCreate adds the listener to the monitoring service
    // and FormDestroy removes it.
    FActionsListener.Form = this;
    // After every action's own handlers, which may have changed what the states follow
    // (also after a dialog they ran).
    for (QAction* action : findChildren<QAction*>())
        connect(action, &QAction::triggered, this, &TMainForm::ScheduleUpdateActions);
}

void TMainForm::ScheduleUpdateActions()
{
    // No run is scheduled after FormDestroy, so UpdateActions never reads services that are being
    // freed; a pending run is not restarted.
    if (!FDestroyed && !FIdleTimer->isActive())
        FIdleTimer->start();
}

TMainForm::~TMainForm()
{
    // An exception leaving a destructor would end the program, so it stops here; FreeServices
    // shows a box before it rethrows.
    try {
        FormDestroy();
    } catch (...) {
        // The box has been shown; nothing can go further from a destructor.
    }
}

void TMainForm::CreateActions()
{
    // Every action starts disabled until UpdateActions runs. The hint holds the tooltip before '|'
    // and the status tip after it; "Open|Opens an existing file" gives the tooltip "Open".
    auto make = [this](QAction*& action, const char* name, const QString& caption, const char* hint = nullptr) {
        action = new QAction(caption, this);
        action->setObjectName(QString::fromLatin1(name));
        if (hint) {
            const QString h = QString::fromLatin1(hint);
            action->setToolTip(h.section(QLatin1Char('|'), 0, 0));
            action->setStatusTip(h.section(QLatin1Char('|'), 1));
        }
        action->setEnabled(false);
    };
    make(aOpen, "aOpen", QStringLiteral("&Открыть..."), "Open|Opens an existing file");
    aOpen->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    aOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    make(aOpenNewWnd, "aOpenNewWnd", QStringLiteral("Открыть в новом окне"), "Open in New Window|Opens an existing file");
    make(aSave, "aSave", QStringLiteral("Сохранить..."));
    aSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    make(aSaveAs, "aSaveAs", QStringLiteral("&Сохранить как..."), "Save As|Saves the active file with a new name");
    make(aSaveConnList, "aSaveConnList", QStringLiteral("Сохранить список соединений"));
    make(aSaveFilter, "aSaveFilter", QStringLiteral("Сохранить фильтр событий"));
    make(FileExit1, "FileExit1", QStringLiteral("В&ыход"), "Exit|Quits the application");
    // Exit is enabled here once, since UpdateActions never sets it.
    FileExit1->setEnabled(true);

    make(aClear, "aClear", QStringLiteral("Очистить"));
    make(aSelectAll, "aSelectAll", QStringLiteral("Выбрать все"));
    aSelectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    make(aFindItems, "aFindItems", QStringLiteral("Найти..."));
    aFindItems->setShortcut(QKeySequence(QStringLiteral("Ctrl+F")));

    make(aShowContPanel, "aShowContPanel", QStringLiteral("Панель управления"));
    aShowContPanel->setShortcut(QKeySequence(QStringLiteral("Ctrl+P")));
    aShowContPanel->setCheckable(true);
    make(aShowComputers, "aShowComputers", QStringLiteral("Компьютеры"));
    aShowComputers->setCheckable(true);
    make(aMainMode, "aMainMode", QStringLiteral("Мониторинг"));
    make(aConnectionsMode, "aConnectionsMode", QStringLiteral("Сессии"));
    make(aFilterMode, "aFilterMode", QStringLiteral("Фильтр"));
    // A QActionGroup is exclusive by default, so checking one mode unchecks the other two.
    FModeGroup = new QActionGroup(this);
    for (QAction* a : {aMainMode, aConnectionsMode, aFilterMode}) {
        a->setCheckable(true);
        FModeGroup->addAction(a);
    }
    make(aAlignColumns, "aAlignColumns", QStringLiteral("&Align Columns"));

    make(aStart, "aStart", QStringLiteral("Старт"));
    aStart->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    make(aStop, "aStop", QStringLiteral("Стоп"));
    aStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    make(aUpdate, "aUpdate", QStringLiteral("Обновить"));
    make(aFilterOn, "aFilterOn", QStringLiteral("Фильтр вкл."));
    make(aFilterOff, "aFilterOff", QStringLiteral("Фильтр вык."));
    make(aSetupFilter, "aSetupFilter", QStringLiteral("Настройки..."));
    make(aAdapterSelect, "aAdapterSelect", QStringLiteral("Выбрать адаптер..."));
    make(aComputersList, "aComputersList", QStringLiteral("Список компьютеров..."));
    make(aSettings, "aSettings", QStringLiteral("Параметры"));
    make(actHelp, "actHelp", QStringLiteral("Справка"));
    make(aAbout, "aAbout", QStringLiteral("О Программе"));

    // Start and Stop only ask the service; their enabled states follow afterwards through the
    // ScheduleUpdateActions call connected to every action.
    connect(aStart, &QAction::triggered, this, [this] {
        if (CMonitoringSvc* mon = FEnv.Monitoring())
            mon->Start();
    });
    connect(aStop, &QAction::triggered, this, [this] {
        if (CMonitoringSvc* mon = FEnv.Monitoring())
            mon->Stop();
    });
    connect(aOpen, &QAction::triggered, this, [this] {
        const QString name = FEnv.AskOpenFileName();
        if (!name.isEmpty())
            aOpenAccept(name);
    });
    connect(aOpenNewWnd, &QAction::triggered, this, [this] {
        const QString name = FEnv.AskOpenFileName();
        if (!name.isEmpty())
            aOpenNewWndAccept(name);
    });
    connect(aSave, &QAction::triggered, this, &TMainForm::aSaveExecute);
    connect(aSaveAs, &QAction::triggered, this, [this] {
        const QString name = FEnv.AskSaveFileName();
        if (!name.isEmpty())
            aSaveAccept(name);
    });
    connect(aSaveFilter, &QAction::triggered, this, [this] {
        const QString name = FEnv.AskSaveFileName();
        if (!name.isEmpty())
            aSaveFilterAccept(name);
    });
    connect(aFilterOn, &QAction::triggered, this, [this] {
        if (CFilterSvc* filter = FEnv.Filter())
            filter->SetActive(true);
    });
    connect(aFilterOff, &QAction::triggered, this, [this] {
        if (CFilterSvc* filter = FEnv.Filter())
            filter->SetActive(false);
    });
    connect(FileExit1, &QAction::triggered, this, &QWidget::close);
    connect(aFindItems, &QAction::triggered, this, &TMainForm::aFindItemsExecute);
    connect(aSetupFilter, &QAction::triggered, this, &TMainForm::aSetupFilterExecute);
    // Clear acts on the list that is shown, the live journal or the filter's entries; with the
    // session view it does nothing.
    connect(aClear, &QAction::triggered, this, [this] {
        if (MonitoringView()) {
            if (CMonitoringSvc* mon = FEnv.Monitoring())
                mon->Clear();
        } else if (FilterView()) {
            if (CFilterSvc* filter = FEnv.Filter())
                filter->Clear();
        }
    });
    connect(aSelectAll, &QAction::triggered, this, [this] {
        if (TMonitoringFrame* view = MonitoringView())
            view->ListLog->selectAll();
        else if (TFilterFrame* filtered = FilterView())
            filtered->ListLog->selectAll();
    });
    connect(aAlignColumns, &QAction::triggered, this, [this] {
        if (TMonitoringFrame* view = MonitoringView())
            view->AlignColumns();
        else if (TFilterFrame* filtered = FilterView())
            filtered->AlignColumns();
    });
    connect(aUpdate, &QAction::triggered, this, [this] {
        if (TMonitoringFrame* view = MonitoringView())
            view->RefreshComputers();
    });
    // ViewControl is flipped rather than read from the action; UpdateActions then sets the check
    // from the panel's actual visibility.
    connect(aShowContPanel, &QAction::triggered, this, [this] {
        ViewControl = !ViewControl;
        pUnderOutlook->setVisible(ViewControl);
    });
    // Without a live view, turning the computers pane on switches to the live view, and turning it
    // off only records the choice.
    connect(aShowComputers, &QAction::triggered, this, [this] {
        ViewComputers = !ViewComputers;
        if (TMonitoringFrame* view = MonitoringView())
            view->ShowComputers(ViewComputers);
        else if (ViewComputers)
            ShowView(TViewKind::Monitoring);
    });
    connect(aMainMode, &QAction::triggered, this, [this] { ShowView(TViewKind::Monitoring); });
    connect(aFilterMode, &QAction::triggered, this, [this] { ShowView(TViewKind::Filter); });
    connect(aConnectionsMode, &QAction::triggered, this, [this] { ShowView(TViewKind::Session); });
    connect(aSaveConnList, &QAction::triggered, this, [this] {
        const QString name = FEnv.AskSaveFileName();
        if (!name.isEmpty())
            aSaveConnListAccept(name);
    });
    connect(actHelp, &QAction::triggered, this, [this] {
        if (!FHelpFile.isEmpty())
            FEnv.ShowHelp(FHelpFile);
    });
    connect(aAdapterSelect, &QAction::triggered, this, [this] {
        if (TVestrelInterfaces* interfaces = FEnv.Interfaces()) {
            TAdaptersForm form(*interfaces, this);
            // The dialog is modal, so the notice below is rebuilt only after the user has closed
            // it.
            form.exec();
            // An absent adapter may have been unchecked: it is no longer missed.
            ShowUncapturedAdapters();
        }
    });
    connect(aComputersList, &QAction::triggered, this, [this] {
        if (CComputerResolutionSvc* computers = FEnv.Computers()) {
            TComputersForm form(*computers, this);
            form.exec();
        }
    });
    connect(aSettings, &QAction::triggered, this, [this] {
        // The settings dialog gets the services as the environment gives them, any of which may be
        // null.
        TSettingsForm form({FEnv.Interfaces(), FEnv.Monitoring(), FEnv.NetHood(), &FEnv.Boxes()}, this);
        form.Execute();
    });
    connect(aAbout, &QAction::triggered, this, [this] {
        TfmAbout about(FEnv.Shell(), this);
        about.exec();
    });
}

void TMainForm::CreateMenus()
{
    // Menus show no tooltips by default, so each submenu, found as a child of the bar, is switched
    // on to show the hints set in CreateActions.
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu"));
    QMenu* file = bar->addMenu(QStringLiteral("&Файл"));
    file->addActions({aOpen, aOpenNewWnd});
    file->addSeparator();
    file->addActions({aSave, aSaveAs});
    file->addSeparator();
    file->addActions({aSaveConnList, aSaveFilter});
    file->addSeparator();
    file->addAction(FileExit1);
    bar->addMenu(QStringLiteral("&Правка"))->addActions({aClear, aSelectAll, aFindItems});
    QMenu* view = bar->addMenu(QStringLiteral("&Вид"));
    view->addActions({aShowContPanel, aShowComputers});
    view->addSeparator();
    view->addActions({aMainMode, aConnectionsMode, aFilterMode});
    view->addSeparator();
    view->addAction(aAlignColumns);
    bar->addMenu(QStringLiteral("&Захват"))->addActions({aStart, aStop, aUpdate, aFilterOn, aFilterOff});
    bar->addMenu(QStringLiteral("Ф&ильтр"))->addAction(aSetupFilter);
    bar->addMenu(QStringLiteral("&Сервис"))->addActions({aAdapterSelect, aComputersList, aSettings});
    QMenu* help = bar->addMenu(QStringLiteral("&Справка"));
    help->addAction(actHelp);
    help->addSeparator();
    help->addAction(aAbout);
    for (QMenu* menu : bar->findChildren<QMenu*>())
        menu->setToolTipsVisible(true);

    ToolBar = addToolBar(QStringLiteral("ToolBar"));
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    // The tool bar can be neither moved nor hidden through its toggle action.
    ToolBar->toggleViewAction()->setEnabled(false);
    ToolBar->addAction(aOpen);
    ToolBar->addSeparator();
    ToolBar->addAction(aStart);
    ToolBar->addAction(aStop);
    // The open button shows its icon only; Start and Stop show their captions too.
    for (QAction* a : {aStart, aStop})
        if (auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(a)))
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TMainForm::CreateSideBar()
{
    // The central widget is one row: the side panel, a 5-pixel gap, and the area named
    // ContentArea, which ShowView finds by that name.
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    pUnderOutlook = new QWidget(central);
    pUnderOutlook->setObjectName(QStringLiteral("pUnderOutlook"));
    // 129 pixels is the floor; the panel is widened below when the caption needs more.
    pUnderOutlook->setFixedWidth(129);
    auto* column = new QVBoxLayout(pUnderOutlook);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* caption = new QWidget(pUnderOutlook);
    caption->setObjectName(QStringLiteral("OutlookCaption"));
    auto* captionRow = new QHBoxLayout(caption);
    captionRow->setContentsMargins(4, 2, 2, 2);
    captionRow->addWidget(new QLabel(QStringLiteral("Панель управления"), caption), 1);
    auto* close = new QToolButton(caption);
    close->setObjectName(QStringLiteral("sbCtlPanelClose"));
    close->setText(QStringLiteral("x"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, aShowContPanel, &QAction::trigger);
    captionRow->addWidget(close);
    column->addWidget(caption);
    // The caption is never cut, whatever the user's font.
    pUnderOutlook->setFixedWidth(std::max(pUnderOutlook->maximumWidth(), caption->sizeHint().width()));

    auto* express = new QWidget(pUnderOutlook);
    express->setObjectName(QStringLiteral("JvExpress1"));
    express->setAutoFillBackground(true);
    QPalette expressPalette = express->palette();
    expressPalette.setColor(QPalette::Window, palette().color(QPalette::Dark));
    expressPalette.setColor(QPalette::ButtonText, Qt::white);
    // Under the mouse a button keeps the dark face, so its white caption stays readable.
    expressPalette.setColor(QPalette::Button, palette().color(QPalette::Dark));
    express->setPalette(expressPalette);
    auto* buttons = new QVBoxLayout(express);
    FSideGroup = new QButtonGroup(this);
    FSideGroup->setExclusive(true);
    // Only the first three buttons are checkable and grouped, with ids 0 to 2 in the order of the
    // views; the fourth opens the computers list and never stays checked.
    const char* captions[4] = {"Мониторинг", "Сессии", "Фильтры", "Адреса"};
    const QStyle::StandardPixmap icons[4] = {
        QStyle::SP_ComputerIcon, QStyle::SP_DriveNetIcon, QStyle::SP_FileDialogDetailedView, QStyle::SP_DirHomeIcon};
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton(express);
        button->setObjectName(QStringLiteral("ExpressButton%1").arg(i + 1));
        button->setText(QString::fromUtf8(captions[i]));
        // Every icon drawn at one size, whatever sizes the theme has for it.
        const QPixmap image = style()->standardIcon(icons[i]).pixmap(QSize(32, 32));
        // pixmap() may return a smaller image when the theme lacks that size; scaling keeps the
        // aspect ratio, so a non-square image stays below 32 on one side.
        button->setIcon(QIcon(image.size() == QSize(32, 32) ? image
                                                            : image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button);
        ExpressButtons[i] = button;
        if (i < 3) {
            button->setCheckable(true);
            FSideGroup->addButton(button, i);
        }
    }
    buttons->addStretch(1);
    column->addWidget(express, 1);
    connect(ExpressButtons[0], &QToolButton::clicked, this, [this] { ShowView(TViewKind::Monitoring); });
    connect(ExpressButtons[1], &QToolButton::clicked, this, [this] { ShowView(TViewKind::Session); });
    connect(ExpressButtons[2], &QToolButton::clicked, this, [this] { ShowView(TViewKind::Filter); });
    // The fourth button runs the computers action, and UpdateActions enables the two together.
    connect(ExpressButtons[3], &QToolButton::clicked, aComputersList, &QAction::trigger);
    // A dialog opened from a button took the mouse's leaving with it: the button's hover
    // look follows where the mouse is now.
    for (QToolButton* button : ExpressButtons)
        connect(button, &QToolButton::clicked, button, [button] {
            // Worked out from the cursor position now, since the modal dialog received the mouse's
            // Leave event in the button's place.
            const bool under = button->isVisible() && button->rect().contains(button->mapFromGlobal(QCursor::pos()));
            if (button->testAttribute(Qt::WA_UnderMouse) != under) {
                button->setAttribute(Qt::WA_UnderMouse, under);
                button->update();
            }
        });

    auto* between = new QWidget(central);
    between->setObjectName(QStringLiteral("pBetween"));
    between->setFixedWidth(5);
    auto* content = new QWidget(central);
    content->setObjectName(QStringLiteral("ContentArea"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pUnderOutlook);
    row->addWidget(between);
    row->addWidget(content, 1);
    setCentralWidget(central);
}

TMonitoringFrame* TMainForm::MonitoringView() const
{
    // The static_cast holds because ShowView sets FCurrentView and FCurrentViewKind together, and
    // FreeView clears both.
    return FCurrentViewKind == TViewKind::Monitoring ? static_cast<TMonitoringFrame*>(FCurrentView) : nullptr;
}

TFilterFrame* TMainForm::FilterView() const
{
    return FCurrentViewKind == TViewKind::Filter ? static_cast<TFilterFrame*>(FCurrentView) : nullptr;
}

bool TMainForm::FormCreate()
{
    // Returns false when a service cannot be created. The window is hidden first, so the box
    // stands alone.
    FEnv.StartExceptionLogging();
    FCurrentView = nullptr;
    FHasFileName = false;
    FInitialized = false;
    FServices = FEnv.ServiceSlots();
    try {
        for (const TServiceSlot& slot : FServices) {
            // Counted before Create, so a slot whose Create throws is counted too and FreeServices
            // frees it with the others.
            ++FServicesCreated;
            slot.Create();
        }
    } catch (const std::exception& e) {
        hide();
        ErrorBox(ErrorText(e), kAppTitle);
        return false;
    }
    // SaveSettings runs, and aSettings is enabled, only when every service was created.
    FInitialized = true;
    // The program ends through the main window's own exit paths only: a box closed while
    // the window sits in the tray is not the last window of the run.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The find marks hold live indices: every clear of the live list drops them, whichever
    // view is shown.
    if (CMonitoringSvc* mon = FEnv.Monitoring()) {
        // Both need the monitoring service; without it neither exists, and JournalUnsaved is
        // always false.
        FFoundKeeper = std::make_unique<TFoundItemsKeeper>(*mon);
        FJournalChanges = std::make_unique<TJournalChanges>(*mon);
    }
    // New marks and applied highlight colours show in the live view at once.
    const auto repaintLive = [this] {
        if (TMonitoringFrame* view = MonitoringView())
            view->ListLog->viewport()->update();
    };
    // One repaint serves all three callbacks; it does nothing unless the live view is shown.
    OnFoundItemsChanged = repaintLive;
    OnFilterSettingsApplied = repaintLive;
    OnFindSettingsApplied = repaintLive;
    // Before the settings start capture, so an adapter missing at start-up shows at once.
    if (CMonitoringSvc* mon = FEnv.Monitoring())
        mon->OnCaptureChange = [this] { ShowUncapturedAdapters(); };
    // Before LoadSettings, whose groups may start capture, so the notice takes its place at once.
    ShowAdapterWatch();
    LoadSettings();
    FHelpFile = FEnv.HelpFile();
    FLocales = std::make_unique<TLocales>(FEnv.Boxes(), FEnv.LocalesFolder(), kAppTitle);
    // The live view is built before the first UpdateActions, which enables actions according to
    // it.
    ShowView(TViewKind::Monitoring);
    UpdateActions();
    if (CMonitoringSvc* mon = FEnv.Monitoring()) {
        mon->AddListener(&FActionsListener);
        // The service listened to is remembered, so FormDestroy removes the listener from that
        // very one.
        FListenedMonitoring = mon;
    }
    return true;
}

void TMainForm::ErrorBox(const QString& text, const QString& caption)
{
    FEnv.Boxes().Show(text, caption, TMsgButtons::Ok, TMsgIcon::Error);
}

void TMainForm::LoadSettings()
{
    // FGroupLoaded records for each group whether its Load succeeded; SaveSettings writes only
    // those.
    FGroups = FEnv.SettingsGroups();
    FGroupLoaded.assign(FGroups.size(), false);
    // One bad value costs only itself: it keeps its default (the save at exit replaces it),
    // and everything else is still read. It is reported once, after the reading.
    bool failed = false;
    try {
        TRegistry reg(FEnv.Settings(), TRegAccess::KEY_READ);
        reg.OpenKey(kSettingsRoot, true);
        const std::vector<QRect> screens = FEnv.ScreenRects();
        QRect place = geometry();
        // The stored rectangle is used only when its value is binary; any other type leaves the
        // window where it is.
        if (StoredAs(reg, QStringLiteral("WindowClient"), TRegDataType::rdBinary)) {
            // A rectangle off every screen or without a size would hide the window: it
            // leaves the default.
            const std::optional<QRect> rect = DecodeWindowClient(reg.ReadBinary(QStringLiteral("WindowClient")));
            if (!rect)
                reg.NoteUnreadable(QStringLiteral("WindowClient"));
            else if (UsablePlacement(*rect, screens))
                place = *rect;
        }
        // Stored at another scale or on a larger screen, or the design's place on a small
        // one: inside the screen, also for the place a maximized window comes back to.
        setGeometry(ScreenFit::FitClient(place, ScreenFit::FrameOf(this), ScreenFit::RoomOf(place, screens), minimumSizeHint()));
        // Maximizing comes after setGeometry, so the fitted rectangle becomes the place the window
        // returns to.
        bool maximized = false;
        ReadStoredBool(reg, QStringLiteral("WindowMaximized"), maximized);
        if (maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
        for (std::size_t i = 0; i < FGroups.size(); ++i) {
            try {
                // Each later group starts again from the root, because a group's Load may leave
                // another key open, as LoadFilterViewSettings does.
                if (i > 0)
                    reg.OpenKey(kSettingsRoot, false);
                FGroups[i].Load(reg);
                FGroupLoaded[i] = true;
            } catch (const std::exception&) {
                // Not written at exit either: what is stored for it stays.
                failed = true;
            }
        }
        // Values a reader could not take are collected by the registry object; they go to the
        // warning output and count as a failure.
        if (!reg.Unreadable().isEmpty()) {
            qWarning().noquote() << "Settings value not read, default used:" << reg.Unreadable().join(QStringLiteral(", "));
            failed = true;
        }
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed)
        ErrorBox(QStringLiteral("Init settings exception"), QStringLiteral("Initialization Fail"));
    // The panel follows ViewControl, whether a group read it or it kept its default.
    pUnderOutlook->setVisible(ViewControl);
}

void TMainForm::SaveSettings()
{
    try {
        TRegistry reg(FEnv.Settings(), TRegAccess::KEY_ALL_ACCESS);
        reg.OpenKey(kSettingsRoot, true);
        // The normal geometry, so a maximized window stores the place it comes back to; before the
        // window has been shown the normal geometry is invalid and the current geometry is used.
        const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
        const QByteArray client = EncodeWindowClient(normal);
        reg.WriteBinaryData(QStringLiteral("WindowClient"), client.constData(), int(client.size()));
        // A window in the tray is hidden, so isMaximized no longer says anything; FTrayState keeps
        // the state it went to the tray in.
        reg.WriteBool(QStringLiteral("WindowMaximized"), FInTray ? bool(FTrayState & Qt::WindowMaximized) : isMaximized());
        for (std::size_t i = 0; i < FGroups.size(); ++i) {
            if (i > 0)
                reg.OpenKey(kSettingsRoot, true);
            // A group that could not be read keeps what is stored for it.
            if (FGroupLoaded[i])
                FGroups[i].Save(reg);
        }
        reg.CloseKey();
    } catch (const std::exception& e) {
        // Also where no box can be seen (a logout ends the program): the error output, and
        // the exit status, say that the user's changes are lost.
        FSettingsSaveFailed = true;
        qWarning().noquote() << "Settings not saved:" << ErrorText(e);
        ErrorBox(QStringLiteral("Storage settings exception\n") + ErrorText(e), kAppTitle);
    }
}

// Queued once from the first showEvent, so the frame builds its columns at the size the window
// ends up with.
void TMainForm::FormShow()
{
    if (TMonitoringFrame* view = MonitoringView())
        view->FrameClick();
    else if (TFilterFrame* filtered = FilterView())
        filtered->FrameClick();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!FShownOnce) {
        FShownOnce = true;
        QTimer::singleShot(0, this, &TMainForm::FormShow);
    }
}

void TMainForm::FreeView()
{
    if (!FCurrentView)
        return;
    // Pointer and kind are cleared before the delete, so anything reached while the frame is
    // destroyed sees no view.
    QWidget* view = FCurrentView;
    FCurrentView = nullptr;
    FCurrentViewKind = TViewKind::None;
    delete view;
}

void TMainForm::FreeServices()
{
    // Capture stops first, then the form's own listeners and find marks go, then the created
    // services.
    try {
        // The capture ends while every listener is still there: what it had posted becomes
        // items that the filter, and its log, see as well as the live list and its log.
        if (CMonitoringSvc* mon = FEnv.Monitoring())
            mon->Stop();
        FJournalChanges.reset();
        FFoundKeeper.reset();
        FEnv.ClearFoundItems();
        // Only the slots that were counted as created, and the count drops to 0 first, so a second
        // call frees nothing.
        std::vector<TServiceSlot> created(FServices.begin(), FServices.begin() + std::ptrdiff_t(FServicesCreated));
        FServicesCreated = 0;
        // Ascending FreeOrder; a stable sort keeps the creation order among equal values. Example:
        // slots with orders 2, 1, 2 are freed as the second, the first, the third.
        std::stable_sort(created.begin(), created.end(),
            [](const TServiceSlot& a, const TServiceSlot& b) { return a.FreeOrder < b.FreeOrder; });
        for (const TServiceSlot& slot : created)
            if (slot.Free)
                slot.Free();
        FLocales.reset();
    } catch (const std::exception&) {
        ErrorBox(QStringLiteral("Exception0"), QStringLiteral("Fail"));
        // Rethrown after the box; the destructor catches it.
        throw;
    }
}

void TMainForm::FormDestroy()
{
    // FDestroyed makes it run once, whether from the destructor or directly.
    if (FDestroyed)
        return;
    FDestroyed = true;
    // Timers, the listener and callbacks go first, so nothing reaches the form while the settings
    // are saved and the view and services are freed.
    FIdleTimer->stop();
    FLossesTimer->stop();
    if (FListenedMonitoring)
        FListenedMonitoring->RemoveListener(&FActionsListener);
    FListenedMonitoring = nullptr;
    if (CMonitoringSvc* mon = FEnv.Monitoring())
        mon->OnCaptureChange = nullptr;
    OnFoundItemsChanged = nullptr;
    OnFilterSettingsApplied = nullptr;
    OnFindSettingsApplied = nullptr;
    // Settings are written only after a full start, while the view still exists and before the
    // services go.
    if (FInitialized)
        SaveSettings();
    FreeView();
    FreeServices();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    try {
        // Closing frees only the view; the services are freed by FormDestroy from the destructor.
        FreeView();
    } catch (const std::exception&) {
        ErrorBox(QStringLiteral("Exception3"), QStringLiteral("Fail"));
    }
    event->accept();
    // Closing the main window ends the run. Only while a loop runs: without one, exit
    // would still make every later dialog loop end at once.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void TMainForm::ShowView(TViewKind kind)
{
    // ContentArea is the container that CreateSideBar made.
    QWidget* content = centralWidget()->findChild<QWidget*>(QStringLiteral("ContentArea"));
    // Updates are off while the frame is swapped, so the empty content area is not painted in
    // between.
    setUpdatesEnabled(false);
    std::exception_ptr failure;
    // A request for the kind already shown keeps that frame; any other kind frees it first.
    // Example: asking for Filter while Monitoring is shown frees the live frame.
    if (FCurrentView && FCurrentViewKind != kind)
        FreeView();
    if (!FCurrentView) {
        try {
            CMonitoringSvc* mon = FEnv.Monitoring();
            if (kind == TViewKind::Monitoring && mon) {
                // Each frame is made only when its service exists; otherwise no view is shown and
                // the kind stays None.
                auto* frame = new TMonitoringFrame(*mon, TLiveViewServices {FEnv.NetHood(), FEnv.Filter(), &FEnv.Boxes()}, content);
                frame->ClearFoundItems = [this] { FEnv.ClearFoundItems(); };
                frame->ShowComputersAction = [this] { aShowComputers->trigger(); };
                frame->FindHighlight = [] {
                    return TRowHighlightColors {CommittedFindSettings.Highlight, CommittedFindSettings.FontColor,
                                                CommittedFindSettings.BkColor};
                };
                frame->FilterHighlight = [] {
                    return TRowHighlightColors {CommittedFilterSettings.Highlight, CommittedFilterSettings.FontColor,
                                                CommittedFilterSettings.BkColor};
                };
                // Open and Save go at the end of the live list's context menu; the actions stay
                // the form's.
                frame->ListLog->ListContext()->addActions({aOpen, aSave});
                FCurrentView = frame;
                FCurrentViewKind = kind;
                content->layout()->addWidget(frame);
                frame->FrameClick();
            } else if (kind == TViewKind::Filter && FEnv.Filter()) {
                auto* frame = new TFilterFrame(*FEnv.Filter(), aSaveFilter, content);
                // Clear and Select All follow whether the filtered list has rows.
                QAbstractItemModel* rows = &frame->Model();
                // Rows of an empty list can only arrive at row 0, so other inserts cannot change
                // whether Clear and Select All apply.
                connect(rows, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first) {
                    if (first == 0)
                        ScheduleUpdateActions();
                });
                connect(rows, &QAbstractItemModel::rowsRemoved, this, &TMainForm::ScheduleUpdateActions);
                connect(rows, &QAbstractItemModel::modelReset, this, &TMainForm::ScheduleUpdateActions);
                FCurrentView = frame;
                FCurrentViewKind = kind;
                content->layout()->addWidget(frame);
                frame->FrameClick();
            } else if (kind == TViewKind::Session && FEnv.ConnectionTables()) {
                auto* frame = new TSessionFrame(*FEnv.ConnectionTables(), content);
                // The session frame's own save entry runs the main window's action, with its
                // dialog and save path.
                connect(frame->lcSave, &QAction::triggered, aSaveConnList, &QAction::trigger);
                FCurrentView = frame;
                FCurrentViewKind = kind;
                content->layout()->addWidget(frame);
            }
        } catch (...) {
            failure = std::current_exception();
            FreeView();
        }
    }
    setUpdatesEnabled(true);
    ScheduleUpdateActions();
    // The side button and mode action follow the kind actually shown. For None, after a failure or
    // a missing service, the earlier checks remain.
    switch (FCurrentViewKind) {
    case TViewKind::Monitoring:
        ExpressButtons[0]->setChecked(true);
        aMainMode->setChecked(true);
        break;
    case TViewKind::Session:
        ExpressButtons[1]->setChecked(true);
        aConnectionsMode->setChecked(true);
        break;
    case TViewKind::Filter:
        ExpressButtons[2]->setChecked(true);
        aFilterMode->setChecked(true);
        break;
    case TViewKind::None:
        break;
    }
    // Rethrown only after updates are on again and the checks are set.
    if (failure)
        std::rethrow_exception(failure);
}

void TMainForm::UpdateActions()
{
    CMonitoringSvc* mon = FEnv.Monitoring();
    TMonitoringFrame* live = MonitoringView();
    TFilterFrame* filtered = FilterView();
    // The capture state guards: a failure to read it is told, then goes on.
    auto activeState = [&](const char* failText) {
        try {
            return mon && mon->Active();
        } catch (const std::exception&) {
            ErrorBox(QString::fromLatin1(failText), QStringLiteral("Fail"));
            throw;
        }
    };
    aStart->setEnabled(mon && !activeState("Exception1"));
    aStop->setEnabled(mon && activeState("Exception2"));
    const bool hasItems = mon && mon->Count() > 0;
    aOpen->setEnabled(mon != nullptr);
    aSaveAs->setEnabled(mon != nullptr);
    // Save needs a known file name and a journal with events.
    aSave->setEnabled(FHasFileName && hasItems);
    CFilterSvc* filter = FEnv.Filter();
    const bool hasFiltered = filtered && filter && filter->Count() > 0;
    // With the live view the journal must have events, and with the filter view the filter must
    // have entries; the session view disables both actions.
    aClear->setEnabled((live && hasItems) || hasFiltered);
    aSelectAll->setEnabled((live && hasItems) || hasFiltered);
    aAlignColumns->setEnabled(live || filtered);
    aUpdate->setEnabled(live != nullptr);
    aMainMode->setEnabled(mon != nullptr);
    aFilterMode->setEnabled(filter != nullptr);
    aOpenNewWnd->setEnabled(true);
    aConnectionsMode->setEnabled(FEnv.ConnectionTables() != nullptr);
    ExpressButtons[1]->setEnabled(FEnv.ConnectionTables() != nullptr);
    aSaveConnList->setEnabled(FEnv.ConnectionTables() != nullptr);
    aFilterOn->setEnabled(filter && !filter->Active());
    aFilterOff->setEnabled(filter && filter->Active());
    aSaveFilter->setEnabled(filter != nullptr);
    aFindItems->setEnabled(mon && FindConstraints);
    aSetupFilter->setEnabled(filter != nullptr);
    aShowContPanel->setEnabled(true);
    // isHidden rather than isVisible, so the check stays right while the window itself is hidden
    // in the tray.
    aShowContPanel->setChecked(!pUnderOutlook->isHidden());
    aShowComputers->setEnabled(true);
    aShowComputers->setChecked(ViewComputers);
    actHelp->setEnabled(!FHelpFile.isEmpty());
    aAdapterSelect->setEnabled(FEnv.Interfaces() != nullptr);
    aComputersList->setEnabled(FEnv.Computers() != nullptr);
    ExpressButtons[3]->setEnabled(FEnv.Computers() != nullptr);
    aSettings->setEnabled(FInitialized);
    aAbout->setEnabled(true);
    ShowCaptureLosses(mon);
    const bool capturing = mon && mon->Active();
    // The timer changes only when capture changes, so a running timer is not restarted and keeps
    // its pace.
    if (capturing != FLossesTimer->isActive()) {
        if (capturing)
            FLossesTimer->start();
        else
            FLossesTimer->stop();
    }
}

// The label's text is replaced only when it differs, so the notices are not laid out again on
// every tick.
void TMainForm::ShowCaptureLosses(CMonitoringSvc* mon)
{
    if (!mon)
        return;
    const CMonitoringSvc::TCaptureLosses losses = mon->CaptureLosses();
    // Each adapter's own count: adapters that see the same packets (a bridge and its port)
    // would count a packet dropped on both twice in a sum.
    QStringList adapters;
    for (const TAdapterDrops& adapter : losses.KernelDrops)
        adapters << QStringLiteral("%1 %2").arg(adapter.Device).arg(adapter.Dropped);
    const QString kernel = adapters.isEmpty() ? QStringLiteral("пакетов ядром: 0")
                                              : QStringLiteral("пакетов ядром по адаптерам: ") + adapters.join(", ");
    const QString text = QStringLiteral("Отброшено с запуска захвата — %1; событий программой: %2")
                             .arg(kernel)
                             .arg(losses.EventsDropped);
    if (FLossesLabel->text() != text)
        FLossesLabel->setText(text);
}

// Rebuilt from the service's list on every call; an empty list hides the label, and its width goes
// to the other notices.
void TMainForm::ShowUncapturedAdapters()
{
    CMonitoringSvc* mon = FEnv.Monitoring();
    if (!mon)
        return;
    using TReason = CMonitoringSvc::TUncapturedAdapter::TReason;
    QStringList adapters;
    for (const CMonitoringSvc::TUncapturedAdapter& adapter : mon->UncapturedAdapters()) {
        QString why;
        switch (adapter.Reason) {
        case TReason::Absent: why = QStringLiteral("нет в системе"); break;
        case TReason::NotConnected: why = QStringLiteral("не подключён"); break;
        case TReason::NoAddress: why = QStringLiteral("нет адреса IPv4"); break;
        case TReason::Failed: why = QStringLiteral("сбой захвата"); break;
        }
        adapters << QStringLiteral("%1 (%2)").arg(adapter.Name, why);
    }
    const QString text = adapters.isEmpty()
        ? QString()
        : QStringLiteral("Нет захвата на выбранных адаптерах: %1").arg(adapters.join(QStringLiteral(", ")));
    FUncapturedLabel->setText(text);
    FUncapturedLabel->setVisible(!text.isEmpty());
}

void TMainForm::ShowAdapterWatch()
{
    // Known once at start-up and for the whole run: said once, and it stays.
    const TInterfaceWatch* watch = FEnv.InterfaceWatch();
    // No notice without a watcher, or while the watcher works.
    if (!watch || watch->Watching())
        return;
    QString text = QStringLiteral("Изменения адаптеров не отслеживаются: система не дала подписаться на уведомления о них");
    // A code of 0 adds nothing; any other code adds the system's text for it.
    if (watch->Error() != 0)
        text += QStringLiteral(" (%1)").arg(qt_error_string(watch->Error()));
    FAdapterWatchLabel->setText(text);
    FAdapterWatchLabel->setToolTip(QStringLiteral("Захват не последует за адаптером, который появится, пропадёт или "
                                                  "изменится, пока список не обновлён кнопкой «Обновить» в окне "
                                                  "«Выбор сетевых интерфейсов»."));
    FAdapterWatchLabel->show();
}

bool TMainForm::JournalUnsaved() const
{
    CMonitoringSvc* mon = FEnv.Monitoring();
    // Unsaved alone is not enough: an empty journal has nothing to save.
    return FJournalChanges && FJournalChanges->Unsaved && mon && mon->Count() > 0;
}

bool TMainForm::AskToSaveJournal()
{
    // True lets the caller go on: nothing unsaved, No, or Yes followed by a successful save.
    // Cancel, a cancelled file dialog or a failed save give false.
    if (!JournalUnsaved())
        return true;
    switch (FEnv.Boxes().Show(QStringLiteral("В журнале есть события, которые не сохранены в файл. Сохранить их?"),
        kAppTitle, TMsgButtons::YesNoCancel, TMsgIcon::Question)) {
    case TMsgResult::Yes:
        break;
    case TMsgResult::No:
        return true;
    default:
        return false;
    }
    // With a known file name the journal is saved there without asking.
    const QString name = FHasFileName ? FFileName : FEnv.AskSaveFileName();
    return !name.isEmpty() && SaveJournal(name);
}

void TMainForm::ReportPartialRead(const QString& fileName, const TEventFileRead& read)
{
    FEnv.Boxes().Show(QStringLiteral("Файл \"%1\" прочитан не полностью: прочитано событий: %2, чтение остановлено "
                                     "на строке %3.")
                          .arg(fileName)
                          .arg(read.Count)
                          .arg(read.StopLine),
        kAppTitle, TMsgButtons::Ok, TMsgIcon::Warning);
}

void TMainForm::aOpenAccept(const QString& fileName)
{
    CMonitoringSvc* mon = FEnv.Monitoring();
    if (!mon || !AskToSaveJournal())
        return;
    QFile file(fileName);
    if (!OpenEventFile(file, FEnv.Boxes()))
        return;
    // A file whose first line is no event is of another kind: the journal stays as it is.
    {
        // peek reads without moving the position, so the full load below starts again at the first
        // byte.
        QByteArray firstLine = file.peek(kEventLineLength);
        QBuffer probe(&firstLine);
        probe.open(QIODevice::ReadOnly);
        std::vector<std::unique_ptr<TVestrelItem>> first;
        const TEventFileRead head = ReadEventLines(probe, first);
        if (head.Count == 0 && !head.Complete()) {
            FEnv.Boxes().Show(QStringLiteral("Файл \"%1\" не является файлом событий: чтение остановлено на строке 1, "
                                             "прочитано событий: 0. Журнал не изменён.")
                                  .arg(fileName),
                kAppTitle, TMsgButtons::Ok, TMsgIcon::Warning);
            return;
        }
    }
    TEventFileRead read;
    try {
        const TBusyScope busy(this, QStringLiteral("Открытие файла «%1»...").arg(QFileInfo(fileName).fileName()));
        // Loading is set around the load so that its additions do not mark the journal unsaved;
        // the exception path clears it too.
        if (FJournalChanges)
            FJournalChanges->Loading = true;
        read = mon->ClearAndLoad(file);
        if (FJournalChanges)
            FJournalChanges->Loading = false;
        // A sorted view places the loaded rows now, under the busy cursor, not at its next paint.
        if (TMonitoringFrame* view = MonitoringView())
            view->Model().SortList();
        else if (TFilterFrame* filtered = FilterView())
            filtered->Model().SortList();
    } catch (const std::exception& e) {
        if (FJournalChanges)
            FJournalChanges->Loading = false;
        ErrorBox(ErrorText(e), kAppTitle);
        return;
    }
    // After a partial read the journal holds the events read but has no file name, so Save stays
    // disabled until Save As.
    if (!read.Complete()) {
        // Saving under this name would cut the file to what could be read.
        FHasFileName = false;
        FFileName.clear();
        ReportPartialRead(fileName, read);
        return;
    }
    FHasFileName = true;
    FFileName = fileName;
}

bool TMainForm::SaveItems(const QString& fileName, int count, const std::function<const TVestrelItem&(int)>& item)
{
    if (FileDialogs::RefuseSaveOver(FEnv.Boxes(), fileName))
        return false;
    // Written beside the old file and renamed over it, so a failed save leaves it whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        ErrorBox(QStringLiteral("Cannot create \"%1\": %2").arg(fileName, file.errorString()), kAppTitle);
        return false;
    }
    try {
        // Written from the highest index down; count 3 writes items 2, 1, 0. aOpenNewWndAccept
        // reverses what it reads to show them in the same order.
        for (int i = count - 1; i >= 0; --i)
            item(i).SaveToStream(file);
    } catch (const std::exception& e) {
        file.cancelWriting();
        ErrorBox(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, ErrorText(e)), kAppTitle);
        return false;
    }
    if (!CommitWholeFile(file)) {
        ErrorBox(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString()), kAppTitle);
        return false;
    }
    // The new file may have taken the place of one that a log writes to; each service is asked to
    // reopen its log if so.
    ReopenReplacedLogs();
    return true;
}

void TMainForm::ReopenReplacedLogs()
{
    if (CMonitoringSvc* mon = FEnv.Monitoring())
        mon->ReopenLogIfReplaced();
    if (CFilterSvc* filter = FEnv.Filter())
        filter->ReopenLogIfReplaced();
}

bool TMainForm::SaveJournal(const QString& fileName)
{
    CMonitoringSvc* mon = FEnv.Monitoring();
    if (!mon || !SaveItems(fileName, mon->Count(), [mon](int i) -> const TVestrelItem& { return *mon->GetItem(i); }))
        return false;
    // Only a successful save records the name and clears the unsaved mark.
    FHasFileName = true;
    FFileName = fileName;
    if (FJournalChanges)
        FJournalChanges->Unsaved = false;
    return true;
}

void TMainForm::aSaveExecute()
{
    // Without a known name Save does nothing; UpdateActions disables it then anyway.
    if (FHasFileName)
        SaveJournal(FFileName);
}

void TMainForm::aSaveAccept(const QString& fileName)
{
    SaveJournal(fileName);
}

void TMainForm::aSaveFilterAccept(const QString& fileName)
{
    // Saving filtered entries records no file name and leaves the journal's unsaved mark alone.
    if (CFilterSvc* filter = FEnv.Filter())
        SaveItems(fileName, filter->Count(), [filter](int i) -> const TVestrelItem& { return *filter->GetItem(i); });
}

TItemsViewDlg* TMainForm::aOpenNewWndAccept(const QString& fileName)
{
    QFile file(fileName);
    if (!OpenEventFile(file, FEnv.Boxes()))
        return nullptr;
    // Lines up to the first that cannot be read; the window's list holds them last first,
    // so its top row is the file's first line.
    const TBusyScope busy(this, QStringLiteral("Открытие файла «%1»...").arg(QFileInfo(fileName).fileName()));
    TVestrelItemList items;
    const TEventFileRead read = ReadEventLines(file, items);
    // A partial read is reported, yet the window still opens with the events read; null comes back
    // only when nothing could be read.
    if (!read.Complete())
        ReportPartialRead(fileName, read);
    if (read.Count == 0 && !read.Complete())
        return nullptr;
    // Example: file lines A, B, C are read as [A, B, C] and reversed to [C, B, A]; the window
    // shows its highest index first, so A is on top.
    std::reverse(items.begin(), items.end());
    // Parented to this window and deleted when closed; the returned pointer is valid only while it
    // is open.
    auto* window = TItemsViewDlg::CreateWithItems(this, std::move(items), FEnv.Boxes());
    window->AskSaveFileName = [this] { return FEnv.AskSaveFileName(); };
    window->OnSaved = [this] { ReopenReplacedLogs(); };
    window->show();
    return window;
}

TItemsViewDlg* TMainForm::ShowFoundItems(std::vector<std::unique_ptr<TVestrelItem>> items)
{
    // Found items get their own window, titled for a find, that saves the same way.
    auto* window = TItemsViewDlg::CreateWithItems(this, std::move(items), FEnv.Boxes());
    window->setWindowTitle(QStringLiteral("Find Items"));
    window->AskSaveFileName = [this] { return FEnv.AskSaveFileName(); };
    window->OnSaved = [this] { ReopenReplacedLogs(); };
    window->show();
    return window;
}

void TMainForm::aSaveConnListAccept(const QString& fileName)
{
    IConnectionTables* tables = FEnv.ConnectionTables();
    if (!tables)
        return;
    // The same steps as SaveItems, with the connection list as the content.
    if (FileDialogs::RefuseSaveOver(FEnv.Boxes(), fileName))
        return;
    // Written beside the old file and renamed over it, so a failed save leaves it whole.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        ErrorBox(QStringLiteral("Cannot create \"%1\": %2").arg(fileName, file.errorString()), kAppTitle);
        return;
    }
    try {
        SaveConnectionList(*tables, file);
    } catch (const std::exception& e) {
        file.cancelWriting();
        ErrorBox(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, ErrorText(e)), kAppTitle);
        return;
    }
    if (!CommitWholeFile(file)) {
        ErrorBox(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, file.errorString()), kAppTitle);
        return;
    }
    ReopenReplacedLogs();
}

void TMainForm::aFindItemsExecute()
{
    CMonitoringSvc* mon = FEnv.Monitoring();
    if (!mon || !FindConstraints)
        return;
    bool confirmed = false;
    {
        // The dialog has its own scope, so it is gone before any results window opens.
        TConstraintsForm form(FEnv.ConstraintsEnv(), this);
        form.setWindowTitle(QStringLiteral("Find Settings"));
        confirmed = form.Execute(*FindConstraints, FindTemplate);
    }
    if (!confirmed)
        return;
    TFoundItemList items = FindItems(*mon);
    // When InNewWnd is off the list FindItems returned is dropped here.
    if (!CommittedFindSettings.InNewWnd)
        return;
    // OnFindResults, when set, takes the results instead of the default window.
    if (OnFindResults)
        OnFindResults(std::move(items), QStringLiteral("Find Items"));
    else
        ShowFoundItems(std::move(items));
}

void TMainForm::aSetupFilterExecute()
{
    CFilterSvc* filter = FEnv.Filter();
    if (!filter)
        return;
    TConstraintsForm form(FEnv.ConstraintsEnv(), this);
    form.setWindowTitle(QStringLiteral("Filter Settings"));
    // The constraints are edited in the filter service's own object.
    form.Execute(filter->Constraints(), FilterTemplate(filter));
}

namespace {

// What of a window's state it keeps through the tray.
Qt::WindowStates KeptThroughTheTray(Qt::WindowStates state) { return state & (Qt::WindowMaximized | Qt::WindowFullScreen); }

} // namespace

void TMainForm::MinimizeRequested()
{
    // Without the tray option or a tray, the window is minimized normally.
    if (FEnv.SystemTrayOption() && FEnv.TrayAvailable()) {
        if (!FInTray) {
            // The state is kept only on entry into the tray, so a repeated call, as from
            // changeEvent, keeps the state from before minimizing.
            FTrayState = KeptThroughTheTray(windowState());
            FInTray = true;
        }
        if (!FTrayIcon) {
            // Made once and reused; the standard computer icon stands in when the window has none.
            FTrayIcon = new QSystemTrayIcon(windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon) : windowIcon(), this);
            // Queued: hiding the icon while it is still delivering the click crashes the
            // tray's icon window.
            connect(
                FTrayIcon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // A click and a context request both bring the window back.
                    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
                        TrayClicked();
                },
                Qt::QueuedConnection);
        }
        FTrayIcon->show();
        // Hidden only after the icon is shown, so the window can always be got back.
        hide();
        return;
    }
    FInTray = false;
    showMinimized();
}

void TMainForm::TrayClicked()
{
    if (FTrayIcon)
        FTrayIcon->hide();
    // Set before the window is mapped again, so that it comes up in that state at once.
    if (FInTray)
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) | FTrayState);
    else
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // Cleared after show, so a state change while mapping still counts as coming from the tray.
    FInTray = false;
    activateWindow();
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // A minimize by the window manager ends up here. The kept state comes from oldState, the
    // minimized flag is replaced by it, and the move to the tray runs after this event; FInTray is
    // then already set, so FTrayState stays.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)
        && FEnv.SystemTrayOption() && FEnv.TrayAvailable()) {
        // A minimized window may no longer tell that it is maximized: the state it goes to
        // the tray in is the one it had before.
        if (!FInTray) {
            FTrayState = KeptThroughTheTray(static_cast<QWindowStateChangeEvent*>(event)->oldState());
            FInTray = true;
        }
        // Example: a maximized window minimized by the window manager keeps Maximized in
        // FTrayState, goes back to Maximized here, is hidden into the tray, and TrayClicked
        // restores it maximized.
        setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) | FTrayState);
        QTimer::singleShot(0, this, &TMainForm::MinimizeRequested);
    }
}
