// What the user looks at in the main window and its dialogs: the selection stays on its
// events, long work shows itself, captions and colours stay readable, windows open where
// the user looks, fields take typed digits as on Windows. Driven by mouse and key events
// into shown windows.
#include "app/VestrelEnv.h"
#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "platform/MonotonicClock.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_MonotonicClock.h"
#include "platform/fake_NameLookup.h"
#include "platform/fake_SettingsStore.h"
#include "resolution/ComputersResolution.h"
#include "support/ItemListSource.h"
#include "ui/constraints/HighlightSettingsBox.h"
#include "ui/ModalDriver.h"
#include "ui/VestrelApplication.h"
#include "ui/constraints/uAddTimeDlg.h"
#include "ui/lists/uItemsViewDlg.h"
#include "ui/main/uMainForm.h"
#include "ui/main/uMonitoringFrame.h"
#include "ui/FakeMainFormEnv.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Sends a left press and release straight to the widget at a point in its own coordinates,
// bypassing the window system; the release carries no held buttons, as a real release does, and
// both events carry the same modifiers.
void Click(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, modifiers);
        QApplication::sendEvent(widget, &event);
    }
}

void Type(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        // Digits get their Qt::Key_0 to Qt::Key_9 codes, so editors that read the key rather than
        // the text see them; other characters use their code point as the key.
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c.unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void ClickHeader(TItemsListView* list, int section)
{
    QHeaderView* header = list->horizontalHeader();
    // Aims at the middle of the section in viewport coordinates, so a scrolled header is still hit
    // on the intended column.
    Click(header->viewport(), QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                  header->height() / 2));
}

void WriteEvents(const QString& fileName, const std::vector<TTestItemFields>& rows)
{
    // WriteOnly truncates, so each call replaces the file's contents with exactly these rows, in
    // the order given.
    QFile out(fileName);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (const TTestItemFields& fields : rows)
        MakeTestItem(fields)->SaveToStream(out);
}

// Main-form environment whose computer-name service runs on a fake name lookup and a fake clock.
// The service exists only between its slot's create and free calls, and Computers returns null
// outside that span.
class TLookEnv : public TFakeMainFormEnv {
public:
    FakeNameLookup Lookup;
    FakeMonotonicClock Clock;
    std::unique_ptr<CComputerResolutionSvc> ComputersSvc;

    std::vector<TServiceSlot> ServiceSlots() override
    {
        // The create and free lambdas capture this, so the environment must outlive any copy of
        // these slots.
        return {
            {"Computers", [this] { ComputersSvc = std::make_unique<CComputerResolutionSvc>(Lookup, Clock, 3600.0); },
                [this] { ComputersSvc.reset(); }, 3},
            MonitoringSlot(),
            FilterSlot(),
        };
    }
    CComputerResolutionSvc* Computers() override { return ComputersSvc.get(); }
};

class WindowLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // MonitoringViewSettings is global, and the tests change it through sorting and explicit
        // resets; it is saved here and restored in TearDown so that later tests start from the
        // same settings.
        Saved = MonitoringViewSettings;
        // What earlier windows left queued (a quit after their last window closed) must not
        // end the dialogs' loops here.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The form is destroyed before the saved settings are put back, so the restored values are
        // the last ones written.
        Form.reset();
        MonitoringViewSettings = Saved;
    }
    void Open()
    {
        Form = std::make_unique<TMainForm>(Env);
        ASSERT_TRUE(Form->FormCreate());
        Form->setGeometry(400, 300, 900, 600);
        Form->show();
        Form->activateWindow();
        // Lets the show and activation events be handled before the test starts clicking.
        QCoreApplication::processEvents();
    }
    // New events arriving at the live list, oldest first, in one notification or in one
    // notification each before the window gets to handle them (a burst of captures).
    void Arrive(const std::vector<TTestItemFields>& rows, bool oneByOne = false)
    {
        const QString name = Dir.filePath("arrive.txt");
        // In a burst, each row is written to the file alone and loaded by its own LoadFromStream
        // call, so the window gets one notification per event before it handles any of them.
        if (oneByOne) {
            for (const TTestItemFields& row : rows) {
                WriteEvents(name, {row});
                QFile in(name);
                ASSERT_TRUE(in.open(QIODevice::ReadOnly));
                Env.Mon->LoadFromStream(in);
            }
        } else {
            // Otherwise the rows are written newest first into one file and loaded in a single
            // call.
            WriteEvents(name, std::vector<TTestItemFields>(rows.rbegin(), rows.rend()));
            QFile in(name);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            Env.Mon->LoadFromStream(in);
        }
        // Only now does the window get to handle what the loads announced.
        QCoreApplication::processEvents();
    }
    TItemsListView* List() { return Form->MonitoringView()->ListLog; }
    // Column 4 holds the Resource text, which is unique for each test row, so rows are identified
    // by it rather than by their shifting row numbers.
    QString ResourceAt(int row) { return List()->model()->index(row, 4).data().toString(); }

    TItemsViewSettings Saved;
    QTemporaryDir Dir;
    TLookEnv Env;
    // Declared last, so it is destroyed first, ahead of the environment and the temporary folder.
    std::unique_ptr<TMainForm> Form;
};

TEST_F(WindowLook, SelectionAndCurrentRowStayOnTheirEventsWhileNewOnesArrive)
{
    const struct {
        const char* Name;
        int Column;        // the header clicked
        int HeaderClicks;  // 0 unsorted, 1 descending, 2 ascending
        bool OneByOne;
        // The second click: Ctrl adds a row of its own, Shift selects the rows between.
        Qt::KeyboardModifier Extend = Qt::ControlModifier;
    } cases[] = {{"unsorted", 4, 0, false}, {"unsorted, a burst", 4, 0, true},
        {"sorted by Resource, descending", 4, 1, false}, {"sorted by Resource, ascending", 4, 2, false},
        {"sorted by Resource, ascending, a burst", 4, 2, true}, {"sorted by time, descending, a burst", 0, 1, true},
        {"sorted by time, ascending", 0, 2, false},
        {"sorted by Resource, ascending, a range of rows", 4, 2, false, Qt::ShiftModifier},
        {"sorted by Resource, descending, a range of rows, a burst", 4, 1, true, Qt::ShiftModifier}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case starts unsorted, from default settings, on a fresh form with five events
        // whose resources end in b, d, f, h and j.
        MonitoringViewSettings = TItemsViewSettings();
        Open();
        Arrive({{0, 1, 2, TItemAction::Open, "\\\\s\\b"}, {1, 1, 2, TItemAction::Open, "\\\\s\\d"},
            {2, 1, 2, TItemAction::Open, "\\\\s\\f"}, {3, 1, 2, TItemAction::Open, "\\\\s\\h"},
            {4, 1, 2, TItemAction::Open, "\\\\s\\j"}});
        // One click on a header sorts descending and a second sorts ascending, as the HeaderClicks
        // field notes.
        for (int i = 0; i < c.HeaderClicks; ++i)
            ClickHeader(List(), c.Column);
        QWidget* rows = List()->viewport();
        // Rows 1 and 3 are clicked in the middle of column 2; with Ctrl only those two are
        // selected, and with Shift row 2 joins them, hence 2 or 3 selected rows.
        Click(rows, List()->visualRect(List()->model()->index(1, 2)).center());
        Click(rows, List()->visualRect(List()->model()->index(3, 2)).center(), c.Extend);
        std::set<QString> selected;
        for (const QModelIndex& row : List()->selectionModel()->selectedRows())
            selected.insert(ResourceAt(row.row()));
        ASSERT_EQ(selected.size(), c.Extend == Qt::ShiftModifier ? 3u : 2u);
        // The current row is remembered by its Resource too, since the three new events can move
        // it to another row number.
        const QString current = ResourceAt(List()->currentIndex().row());

        // Newer events: on top when unsorted, between the others when sorted.
        Arrive({{5, 1, 2, TItemAction::Open, "\\\\s\\a"}, {6, 1, 2, TItemAction::Open, "\\\\s\\e"},
            {7, 1, 2, TItemAction::Open, "\\\\s\\i"}},
            c.OneByOne);
        // Rows that arrive right after others follow within a repaint interval.
        for (QElapsedTimer wait; !wait.isValid() || (List()->model()->rowCount() != 8 && wait.elapsed() < 5000);) {
            // The timer starts invalid, so the first pass starts it; the loop then pumps events in
            // 10 ms slices until all eight rows show or five seconds pass.
            if (!wait.isValid())
                wait.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // In Resource order, a sorts before b, e falls between d and f, and i between h and j, so
        // old rows move apart rather than just down; the checks below compare Resource texts with
        // those taken before.
        ASSERT_EQ(List()->model()->rowCount(), 8);
        std::set<QString> after;
        for (const QModelIndex& row : List()->selectionModel()->selectedRows())
            after.insert(ResourceAt(row.row()));
        EXPECT_EQ(after, selected);
        EXPECT_EQ(ResourceAt(List()->currentIndex().row()), current);
        // The form and the monitoring service are torn down before the next case opens its own
        // form.
        Form.reset();
        Env.Mon.reset();
    }
}

// Records, when the live list is told of new events, what the window shows meanwhile.
class TBusyRecorder : public IMonitoringListener {
public:
    explicit TBusyRecorder(QStatusBar* status) : FStatus(status) {}
    // Called by the monitoring service while a load is still adding items, so the cursor and
    // status text recorded are those shown during the work.
    void ItemsAdded(int, int) override { Record(); }
    void ItemsCleared() override {}
    void Record()
    {
        // No override cursor counts as the ordinary arrow.
        Cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        Text = FStatus->currentMessage();
    }
    Qt::CursorShape Cursor = Qt::ArrowCursor;
    QString Text;

private:
    QStatusBar* FStatus;
};

TEST_F(WindowLook, OpeningAFileAndSortingShowTheBusyCursorAndSayWhatIsBeingDone)
{
    Open();
    const QString name = Dir.filePath("journal.txt");
    std::vector<TTestItemFields> rows;
    // 200 events, the i-th at time i from address i, all with the same resource.
    for (int i = 0; i < 200; ++i)
        rows.push_back({double(i), IP4(i), 2, TItemAction::Open, "\\\\s\\x"});
    WriteEvents(name, rows);
    Env.OpenName = name;
    TBusyRecorder recorder(Form->statusBar());
    Env.Mon->AddListener(&recorder);
    // Actions are enabled by UpdateActions, so it runs before aOpen is checked and triggered.
    Form->UpdateActions();
    ASSERT_TRUE(Form->aOpen->isEnabled());
    Form->aOpen->trigger();
    // The recorder saw the busy cursor and the Russian opening message mid-load; once trigger
    // returns, both must be gone.
    EXPECT_EQ(recorder.Cursor, Qt::WaitCursor);
    EXPECT_EQ(recorder.Text, "Открытие файла «journal.txt»...");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the cursor is back once the file is in";
    EXPECT_EQ(Form->statusBar()->currentMessage(), "");

    // The sort itself runs while the list's model announces its new order.
    TBusyRecorder sorting(Form->statusBar());
    // layoutAboutToBeChanged is emitted from inside the sort, so recording there captures the
    // state while sorting runs.
    QObject::connect(List()->model(), &QAbstractItemModel::layoutAboutToBeChanged, [&] { sorting.Record(); });
    // Section 1 is the Source column, the one named in the expected status text.
    ClickHeader(List(), 1);
    EXPECT_EQ(sorting.Cursor, Qt::WaitCursor);
    EXPECT_EQ(sorting.Text, "Сортировка по столбцу «Source»...");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Form->statusBar()->currentMessage(), "");
    // The recorder lives on the stack; removing it keeps the service from calling it after the
    // test ends.
    Env.Mon->RemoveListener(&recorder);
}

TEST_F(WindowLook, SideBarCaptionFitsItsIconsShareOneSizeAndItsCaptionsStayReadableUnderTheMouse)
{
    QFont big = QApplication::font();
    // The form is built while the application font is 17 pixels; the caption's text must then fit
    // inside its label's contents width.
    big.setPixelSize(17);
    QApplication::setFont(big);
    Open();
    QApplication::setFont(QFont());
    QLabel* caption = nullptr;
    // The side bar's caption label is found among the panel's labels by its Russian text.
    for (QLabel* label : Form->pUnderOutlook->findChildren<QLabel*>())
        if (label->text() == "Панель управления")
            caption = label;
    ASSERT_NE(caption, nullptr);
    EXPECT_LE(caption->fontMetrics().horizontalAdvance(caption->text()), caption->contentsRect().width());

    std::set<std::pair<int, int>> sizes;
    for (QToolButton* button : Form->ExpressButtons) {
        // actualSize gives the size the icon really draws at within the button's icon size, so
        // every button must come out at 32 by 32.
        const QSize size = button->icon().actualSize(button->iconSize());
        sizes.insert({size.width(), size.height()});
    }
    EXPECT_EQ(sizes.size(), 1u);
    EXPECT_EQ(*sizes.begin(), std::make_pair(32, 32));

    // Under the mouse: the face stays dark and the white caption shows on it.
    QToolButton* button = Form->ExpressButtons[1];
    // Hover is set by attribute rather than by a real mouse move, and the button is then rendered
    // off-screen with grab.
    button->setAttribute(Qt::WA_UnderMouse, true);
    const QImage face = button->grab().toImage();
    std::map<QRgb, int> counts;
    int white = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x) {
            const QColor pixel = face.pixelColor(x, y);
            ++counts[pixel.rgb()];
            white += pixel.lightness() > 235;
        }
    // The most frequent colour is taken as the button face.
    const auto face_colour = std::max_element(counts.begin(), counts.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_LT(QColor(face_colour->first).lightness(), 170) << "the face under the mouse";
    EXPECT_GT(white, 20) << "the caption's white pixels";
    // More than 20 near-white pixels (lightness above 235) show the caption, and fewer than a
    // quarter of the button's area keeps the face itself from being white.
    EXPECT_LT(white, face.width() * face.height() / 4);
}

TEST_F(WindowLook, AButtonsHoverLookDoesNotStickAfterItsDialogCloses)
{
    Open();
    Form->UpdateActions();
    QToolButton* button = Form->ExpressButtons[3];
    ASSERT_TRUE(button->isEnabled());
    // The mouse was over the button when it was clicked, and has left while the dialog was
    // open: the dialog took the leaving.
    button->setAttribute(Qt::WA_UnderMouse, true);
    // The cursor is moved to a point of the form away from the button, so no real hover remains
    // once the dialog is gone.
    QCursor::setPos(Form->mapToGlobal(QPoint(800, 500)));
    bool shown = false;
    // DriveNextModal's callback runs once the next modal window shows; closing it returns control
    // to the click.
    DriveNextModal([&](QWidget* modal) {
        shown = true;
        modal->close();
    });
    Click(button, button->rect().center());
    EXPECT_TRUE(shown);
    // The hover attribute set before the click must be cleared once the dialog has closed.
    EXPECT_FALSE(button->testAttribute(Qt::WA_UnderMouse));
}

TEST_F(WindowLook, EventWindowsOpenOverTheMainWindow)
{
    Open();
    // Inside the offscreen screen, so that nothing is pushed back onto it.
    Form->setGeometry(40, 30, 720, 540);
    QCoreApplication::processEvents();
    const QString name = Dir.filePath("two.txt");
    WriteEvents(name, {{0, 1, 2, TItemAction::Open, "a"}, {1, 1, 2, TItemAction::Open, "b"}});
    // The file's events open in a new window that is returned so its placement can be checked; its
    // centre must land within 40 pixels (Manhattan distance) of the main window's centre.
    TItemsViewDlg* fromFile = Form->aOpenNewWndAccept(name);
    ASSERT_NE(fromFile, nullptr);
    EXPECT_LT((fromFile->frameGeometry().center() - Form->frameGeometry().center()).manhattanLength(), 40);
    // A second window comes a step down and right of the first, still over the main window.
    TItemsViewDlg* found = Form->ShowFoundItems({});
    // The second window is offset from the first by exactly 24 pixels in each direction.
    EXPECT_EQ(found->frameGeometry().topLeft() - fromFile->frameGeometry().topLeft(), QPoint(24, 24));
    for (TItemsViewDlg* window : {fromFile, found}) {
        SCOPED_TRACE(window->windowTitle().toStdString());
        EXPECT_TRUE(Form->frameGeometry().contains(window->frameGeometry().center()));
    }
}

TEST(WindowLookDialogs, FileDialogsOpenInTheFolderLastUsed)
{
    // Handles anything queued by earlier tests before the dialog loops start, as the fixture's
    // SetUp does.
    QCoreApplication::processEvents();
    QTemporaryDir first, second;
    QFile(first.filePath("a.txt")).open(QIODevice::WriteOnly);
    QFile(second.filePath("b.txt")).open(QIODevice::WriteOnly);
    TVestrelEnv env;
    QStringList seen;
    auto choose = [&](const QString& file) {
        // Each call arms DriveNextModal for the next dialog: it records the folder the dialog
        // opened in, selects the file and accepts through the dialog's accept slot.
        DriveNextModal([&seen, file](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            seen << QDir(dialog->directory()).absolutePath();
            dialog->selectFile(file);
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };
    choose(first.filePath("a.txt"));
    EXPECT_EQ(env.AskOpenFileName(), first.filePath("a.txt"));
    // c.txt is a new name, which the save dialog takes.
    choose(second.filePath("c.txt"));
    EXPECT_EQ(env.AskSaveFileName(), second.filePath("c.txt"));
    choose(second.filePath("b.txt"));
    EXPECT_EQ(env.AskOpenFileName(), second.filePath("b.txt"));
    ASSERT_EQ(seen.size(), 3);
    // seen[0] is not checked; seen[1] and seen[2] show that each dialog starts in the folder of
    // the file last chosen, whether it was opened or saved.
    EXPECT_EQ(seen[1], QDir(first.path()).absolutePath()) << "the save dialog starts where the open ended";
    EXPECT_EQ(seen[2], QDir(second.path()).absolutePath());
}

TEST(WindowLookDialogs, DigitsTypedIntoATimeFieldReplaceWhatItHolds)
{
    TAddTimeForm dlg;
    // The from time starts at 09:41:27, so replaced fields can be told apart from untouched ones.
    dlg.PresetFrom(QTime(9, 41, 27));
    dlg.PresetTo(QTime(23, 0, 0));
    dlg.show();
    dlg.activateWindow();
    QCoreApplication::processEvents();
    QLineEdit* edit = dlg.TimeFromPicker->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    const QFontMetrics fm = edit->fontMetrics();
    // Two pixels right of the contents edge approximates where the text starts; one digit's width
    // further lies inside the hours.
    const int left = edit->contentsRect().left() + 2;
    // A click into the middle of the hours, then the minutes, as a user aims at them. (A
    // click from the window system gives the focus first; sent clicks do not.)
    dlg.TimeFromPicker->setFocus(Qt::MouseFocusReason);
    Click(edit, QPoint(left + fm.horizontalAdvance("0"), edit->height() / 2));
    QCoreApplication::processEvents();
    Type(dlg.TimeFromPicker, "15");
    EXPECT_EQ(dlg.TimeFromPicker->time().hour(), 15);
    // The width of "00:0" puts the click inside the minutes; typing 07 replaces them and leaves
    // hour 15 and second 27.
    Click(edit, QPoint(left + fm.horizontalAdvance("00:0"), edit->height() / 2));
    QCoreApplication::processEvents();
    Type(dlg.TimeFromPicker, "07");
    EXPECT_EQ(dlg.TimeFromPicker->time(), QTime(15, 7, 27));

    // The date field alike: the day.
    QLineEdit* dateEdit = dlg.DatePicker->findChild<QLineEdit*>();
    const QDate day = dlg.DatePicker->date();
    dlg.DatePicker->setFocus(Qt::MouseFocusReason);
    Click(dateEdit, QPoint(dateEdit->contentsRect().left() + 2 + dateEdit->fontMetrics().horizontalAdvance("0"),
                        dateEdit->height() / 2));
    QCoreApplication::processEvents();
    Type(dlg.DatePicker, "03");
    // Only the day changes to 3, and month and year stay as the field held them; this relies on
    // the day being the first field shown.
    EXPECT_EQ(dlg.DatePicker->date(), QDate(day.year(), day.month(), 3));
}

TEST(WindowLookDialogs, ColourChoosersNameTheirColoursAndShowTheStoredOneWhileHighlightingIsOff)
{
    THighlightSettingsBox box({"Выделять", "Задний цвет", "FilterPanel"}, nullptr);
    // Highlighting is off, with 0xFFFFFF for the font and 0x0000FF for the background; packed
    // colours keep red in the low byte, so the background is pure red.
    box.Show(false, 0xFFFFFF, 0x0000FF);
    box.show();
    QCoreApplication::processEvents();
    // The background chooser is disabled, yet its swatch must still show the stored red rather
    // than a greyed colour.
    ASSERT_FALSE(box.BkgndColorBtn->isEnabled());
    EXPECT_EQ(box.BkgndColorBtn->text(), "Красный");
    EXPECT_EQ(box.FontColorBtn->text(), "Белый");
    const QImage shown = box.BkgndColorBtn->grab().toImage();
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            red += shown.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_GT(red, 200) << "the red swatch, not a greyed one";

    QStringList names;
    // Separators are skipped; each entry must carry a colour name rather than a #rrggbb code, with
    // the custom choice last.
    for (QAction* entry : box.BkgndColorBtn->menu()->actions())
        if (!entry->isSeparator())
            names << entry->text();
    ASSERT_EQ(names.size(), 17);
    EXPECT_TRUE(names.contains("Зелёный"));
    EXPECT_EQ(names.last(), "&Other...");
    for (const QString& n : names)
        EXPECT_FALSE(n.startsWith('#')) << n.toStdString();
    // Triggering the third entry must pick dark green (0, 128, 0) and rename the button after it.
    box.BkgndColorBtn->menu()->actions()[2]->trigger();
    EXPECT_EQ(box.BkgndColorBtn->Color(), QColor(0, 128, 0));
    EXPECT_EQ(box.BkgndColorBtn->text(), "Зелёный");
}

TEST(WindowLookDialogs, QtsOwnButtonsSpeakRussianOnceTheTranslationIsLoaded)
{
    // InstallQtTranslation loads Qt's own Russian catalogue into the application; the failure
    // message names the file and the package that provides it.
    ASSERT_TRUE(InstallQtTranslation(*qApp)) << "qtbase_ru.qm from qt6-translations-l10n";
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Отмена");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Open)->text(), "Открыть");
    // Removes only the translators that are children of the application, so tests after this one
    // see Qt's English texts again, as the Cancel button built next checks.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>())
        QCoreApplication::removeTranslator(translator);
    QDialogButtonBox english(QDialogButtonBox::Cancel);
    EXPECT_EQ(english.button(QDialogButtonBox::Cancel)->text(), "Cancel");
}

} // namespace
