// Pictures where a user looks first: the main window with a filled journal and the
// settings dialog, in the default font and in a larger one. Every text shown is measured
// against the room it is given (the widget's own size hint, the header section, the list
// cell); the pictures are written beside the test program for a look by eye.
#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_ConnectionTables.h"
#include "platform/fake_SettingsStore.h"
#include "support/ItemListSource.h"
#include "filtering/uItemConstraints.h"
#include "ui/OptionSettings.h"
#include "ui/constraints/uConstraintsFilter.h"
#include "ui/constraints/uConstraintsFind.h"
#include "ui/constraints/uConstraintsForm.h"
#include "ui/lists/uItemsViewDlg.h"
#include "ui/main/uMainForm.h"
#include "ui/main/uMonitoringFrame.h"
#include "ui/main/uSessionFrame.h"
#include "ui/dialogs/uSettingsForm.h"
#include "ui/FakeMainFormEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds the picture's path in a "screenshots" folder beside the test program, creating the folder
// when missing. For example, "main-window-13pt" ends in screenshots/main-window-13pt.png. A
// failure to create the folder surfaces as the save returning false, which the callers assert on.
QString ShotPath(const QString& name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots/") + name + QStringLiteral(".png"));
}

// Twice the style's horizontal focus-frame margin plus one. A style reporting 2 gives 2 * (2 + 1)
// = 6 pixels taken from a tree item's width.
int ItemMargin(const QWidget* w) { return 2 * (w->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1); }

// The texts of one window that do not fit the room they are given, as "object 'text'".
void CollectCutTexts(QWidget* w, std::vector<std::string>& cut)
{
    // A hidden widget is skipped together with everything below it, because the recursion at the
    // end is never reached. The page a dialog is not showing adds no reports.
    if (!w->isVisible())
        return;
    // Names the widget by its object name, or by its class name when it has none. It fills the
    // text first and then the two widths, giving lines such as "btnOk 'OK' needs 30, has 24".
    auto report = [&](const QString& text, int need, int room) {
        cut.push_back(QStringLiteral("%1 '%2' needs %3, has %4")
                          .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName(),
                              text)
                          .arg(need)
                          .arg(room)
                          .toStdString());
    };
    // Only single-line text labels are measured. Word-wrapped labels and pixmap labels are left
    // out, because their size hint is not the width of one line of text.
    if (auto* label = qobject_cast<QLabel*>(w)) {
        if (!label->text().isEmpty() && !label->wordWrap() && label->pixmap().isNull()
            && label->sizeHint().width() > label->width())
            report(label->text(), label->sizeHint().width(), label->width());
    } else if (auto* push = qobject_cast<QPushButton*>(w)) {
        // A push button's size hint has a minimum width; its text needs only the room
        // inside its frame.
        QStyleOptionButton option;
        // The option takes the button's own rectangle, font and state. The contents rectangle
        // below is then the room inside this button's frame at its present size.
        option.initFrom(push);
        option.text = push->text();
        const int room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
        const int need = push->fontMetrics().horizontalAdvance(push->text());
        if (!push->text().isEmpty() && need > room)
            report(push->text(), need, room);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        // Checked after QPushButton because a push button is also an abstract button. Check boxes
        // and other buttons are compared by their size hint, which includes their indicator.
        if (!button->text().isEmpty() && button->sizeHint().width() > button->width())
            report(button->text(), button->sizeHint().width(), button->width());
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        // A group box's title needs its text width plus a fixed 16 pixels.
        const int need = group->fontMetrics().horizontalAdvance(group->title()) + 16;
        if (!group->title().isEmpty() && need > group->width())
            report(group->title(), need, group->width());
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        // Only read-only edits are measured. The text needs its width plus 4 pixels inside the
        // contents rectangle.
        const int need = edit->fontMetrics().horizontalAdvance(edit->text()) + 4;
        if (edit->isReadOnly() && need > edit->contentsRect().width())
            report(edit->text(), need, edit->contentsRect().width());
    } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
        // Each section needs its caption plus the header margin on both sides. The sorted section
        // also needs room for the sort mark and one more margin. For example, a 60-pixel caption
        // with margin 4 needs 68, or 84 with a 12-pixel mark.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int s = 0; s < header->count(); ++s) {
            // Hidden sections and sections reaching past the header's right edge are not measured.
            // A section scrolled partly out of view is not a cut text.
            if (header->isSectionHidden(s) || header->sectionViewportPosition(s) + header->sectionSize(s) > header->width())
                continue;
            const QString caption = header->model()->headerData(s, header->orientation()).toString();
            int need = header->fontMetrics().horizontalAdvance(caption) + 2 * margin;
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == s)
                need += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
            if (need > header->sectionSize(s))
                report(caption, need, header->sectionSize(s));
        }
    } else if (auto* list = qobject_cast<TItemsListView*>(w)) {
        // The event lists draw their cells themselves: 3 pixels in on each side, and the
        // first column behind a 16-pixel mark slot.
        QAbstractItemModel* model = list->model();
        // rowAt(0) gives -1 for an empty list, which becomes 0, and the row count then ends the
        // loop at once. Rows starting below the viewport end the loop, so only the rows on screen
        // are measured.
        for (int row = std::max(0, list->rowAt(0)); row >= 0 && row < model->rowCount(); ++row) {
            if (list->rowViewportPosition(row) > list->viewport()->height())
                break;
            for (int c = 0; c < model->columnCount(); ++c) {
                // Columns reaching past the viewport's right edge are skipped, as in the header
                // check.
                if (list->columnViewportPosition(c) + list->columnWidth(c) > list->viewport()->width())
                    continue;
                const QString text = model->index(row, c).data().toString();
                // For example, a 100-pixel column leaves 94 for its text, or 75 in column 0.
                const int room = list->columnWidth(c) - 6 - (c == 0 ? 19 : 0);
                const int need = list->fontMetrics().horizontalAdvance(text);
                if (need > room)
                    report(text, need, room);
            }
        }
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        // The iterator visits collapsed items too. Their visual rectangle is invalid, and the
        // isValid test skips them.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            const QRect rect = tree->visualItemRect(*it);
            // The room is the item's rectangle less the item margin, and less the icon width plus
            // 4 when the item shows an icon in column 0.
            const int room = rect.width() - ItemMargin(tree) - ((*it)->icon(0).isNull() ? 0 : tree->iconSize().width() + 4);
            const int need = tree->fontMetrics().horizontalAdvance((*it)->text(0));
            if (rect.isValid() && need > room)
                report((*it)->text(0), need, room);
        }
    }
    // Walks all child widgets depth first, so one call covers a whole window.
    for (QObject* child : w->children())
        if (child->isWidgetType())
            CollectCutTexts(static_cast<QWidget*>(child), cut);
}

// An empty result means no text was cut. The tests compare it with an empty vector, so a failure
// prints every cut text at once.
std::vector<std::string> CutTexts(QWidget* window)
{
    std::vector<std::string> cut;
    CollectCutTexts(window, cut);
    return cut;
}

void Settle()
{
    // Several rounds let events posted while handling the previous round, such as layout and
    // repaint requests, run before a picture is taken.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

using TShotEnv = TFakeMainFormEnv;

// The user's font: the desktop's default, and a larger one.
class Screenshot : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        // The font and the global list settings are both saved, because this test changes the
        // application font and one case replaces MonitoringViewSettings. TearDown puts both back.
        SavedFont = QApplication::font();
        SavedSettings = MonitoringViewSettings;
        // Parameter 0 keeps the desktop's font, and any other value is used as a point size.
        if (GetParam() > 0) {
            QFont font = SavedFont;
            font.setPointSize(GetParam());
            QApplication::setFont(font);
        }
    }
    void TearDown() override
    {
        QApplication::setFont(SavedFont);
        MonitoringViewSettings = SavedSettings;
    }
    QString Name(const char* what) const
    {
        // Tells the two runs' pictures apart: "main-window" for the default font,
        // "main-window-13pt" for 13.
        return QString::fromLatin1(what) + (GetParam() > 0 ? QStringLiteral("-%1pt").arg(GetParam()) : QString());
    }

    QFont SavedFont;
    TItemsViewSettings SavedSettings;
};

TEST_P(Screenshot, MainWindowWithAFilledJournalCutsNoText)
{
    MonitoringViewSettings = TItemsViewSettings();
    MonitoringViewSettings.Columns = 255;  // every column, the MAC addresses too
    TShotEnv env;
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.resize(1500, 720);
    form.show();
    Settle();

    QTemporaryDir dir;
    const QString name = dir.filePath("journal.txt");
    {
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        const TItemAction actions[] = {TItemAction::Open, TItemAction::CreateDir, TItemAction::DeleteDir,
            TItemAction::Delete, TItemAction::Share};
        // Sixty rows: the times run from 11 hours 58 seconds upward one second at a time, and the
        // addresses step by i. The actions repeat every five rows, and two rows of every three
        // carry the longer Cyrillic path. The last field is true for i = 1, 5, 9 and so on.
        for (int i = 0; i < 60; ++i) {
            auto item = MakeTestItem({3600.0 * 11 + 58 + i, IP4(0xC0A8C8C8u - IP4(i)), IP4(0x0A0A0A0Au + IP4(i)),
                actions[i % 5], i % 3 ? "\\\\FILESERVER\\Общие\\Отчёт.docx" : "\\\\NAS01\\backup", i % 4 == 1});
            // Six bytes per address, so the MAC columns turned on above hold text of full length.
            for (int b = 0; b < 6; ++b) {
                item->SourceMAC[std::size_t(b)] = std::uint8_t(0xD8 + b);
                item->DestMAC[std::size_t(b)] = std::uint8_t(0x08 * b);
            }
            // The inner block closes the file before aOpenAccept reads it.
            item->SaveToStream(out);
        }
    }
    env.FilterSvc->SetActive(true);
    form.aOpenAccept(name);
    form.statusBar()->showMessage(QStringLiteral("Открыт файл journal.txt"));
    // A selected row and a sort indicator are part of the picture. The indicator also adds the
    // mark's width to column 0's need in the header check.
    form.MonitoringView()->ListLog->selectRow(2);
    form.MonitoringView()->ListLog->SetSortOrder(0, false);
    Settle();

    // The picture is saved before the texts are checked, so it is kept for a look even when the
    // check fails.
    const QImage shot = form.grab().toImage();
    ASSERT_TRUE(shot.save(ShotPath(Name("main-window"))));
    EXPECT_EQ(CutTexts(&form), std::vector<std::string> {});
}

TEST_P(Screenshot, SettingsDialogCutsNoTextOnEitherPage)
{
    TSettingsForm dialog(TOptionServices {});
    dialog.Prepare();
    dialog.show();
    Settle();
    ASSERT_TRUE(dialog.grab().toImage().save(ShotPath(Name("settings-options"))));
    EXPECT_EQ(CutTexts(&dialog), std::vector<std::string> {});

    // Switches to the second page. The first page is then hidden and left out of the second check.
    dialog.PagesTree->setCurrentItem(dialog.PagesTree->topLevelItem(1));
    dialog.ShowSelectedPage();
    Settle();
    ASSERT_TRUE(dialog.grab().toImage().save(ShotPath(Name("settings-interface"))));
    EXPECT_EQ(CutTexts(&dialog), std::vector<std::string> {});
}

TEST_P(Screenshot, ConnectionsViewCutsNoText)
{
    TShotEnv env;
    FakeConnectionTables tables;
    tables.TcpRows = {FakeConnectionTables::TcpRow("0.0.0.0", 445, "0.0.0.0", 0, MIB_TCP_STATE_LISTEN),
        FakeConnectionTables::TcpRow("192.168.100.200", 50123, "192.168.100.254", 445, MIB_TCP_STATE_ESTAB),
        FakeConnectionTables::TcpRow("192.168.100.200", 50124, "192.168.200.211", 139, MIB_TCP_STATE_CLOSE_WAIT),
        FakeConnectionTables::TcpRow("192.168.100.200", 50125, "10.10.10.10", 445, MIB_TCP_STATE_DELETE_TCB)};
    tables.UdpRows = {FakeConnectionTables::UdpRow("192.168.100.200", 137), FakeConnectionTables::UdpRow("0.0.0.0", 5353)};
    // The shared environment with the fake tables handed to the form as its connection tables.
    struct TTablesEnv : TShotEnv {
        IConnectionTables* Tables = nullptr;
        IConnectionTables* ConnectionTables() override { return Tables; }
    } withTables;
    withTables.Tables = &tables;
    // The seven global widths and the chosen mask are saved and then reset to the built-in widths
    // with nothing chosen. The inner block frees the form, whose view writes its widths back,
    // before the saved values are restored.
    const int savedWidths[kSessionColumnCount] = {SessionColumnWidths[0], SessionColumnWidths[1], SessionColumnWidths[2],
        SessionColumnWidths[3], SessionColumnWidths[4], SessionColumnWidths[5], SessionColumnWidths[6]};
    const unsigned savedChosen = SessionChosenWidths;
    const int builtIn[kSessionColumnCount] = {80, 80, 80, 80, 100, 100, 100};
    std::copy(std::begin(builtIn), std::end(builtIn), SessionColumnWidths);
    SessionChosenWidths = 0;
    {
        TMainForm form(withTables);
        ASSERT_TRUE(form.FormCreate());
        form.resize(1000, 600);
        form.show();
        form.ShowView(TViewKind::Session);
        Settle();
        ASSERT_TRUE(form.grab().toImage().save(ShotPath(Name("connections"))));
        EXPECT_EQ(CutTexts(&form), std::vector<std::string> {});
    }
    std::copy(std::begin(savedWidths), std::end(savedWidths), SessionColumnWidths);
    SessionChosenWidths = savedChosen;
}

// The editor's general pages carry the colour choosers, with their names beside the
// swatches; highlighting off on one of them, so a disabled chooser is seen too.
TEST_P(Screenshot, FilterAndFindSettingsCutNoText)
{
    FakeMessageBox boxes;
    TShotEnv services;
    // The filter editor's template is built from a filter service, which needs a monitoring
    // service.
    services.Mon = std::make_unique<CMonitoringSvc>(nullptr, nullptr, nullptr);
    services.FilterSvc = std::make_unique<CFilterSvc>(*services.Mon);
    // Highlighting is turned off in both find settings, so the find editor shows its colour
    // chooser disabled. The working value is restored into both afterwards.
    const bool savedHighlight = WorkingFindSettings.Highlight;
    WorkingFindSettings.Highlight = false;
    CommittedFindSettings.Highlight = false;
    const struct {
        const char* Name;
        TGeneralConstraintsTemplate Template;
    } editors[] = {{"filter-settings", FilterTemplate(services.FilterSvc.get())}, {"find-settings", FindTemplate}};
    for (const auto& e : editors) {
        SCOPED_TRACE(e.Name);
        TConstraintsEnv env;
        env.Boxes = &boxes;
        bool shown = false;
        // Runs in place of the dialog's modal run. It shows, grabs and checks the dialog, then
        // returns Rejected without starting an event loop.
        env.ExecModal = [&](QDialog& dialog) {
            shown = true;
            dialog.show();
            Settle();
            EXPECT_TRUE(dialog.grab().toImage().save(ShotPath(Name(e.Name))));
            EXPECT_EQ(CutTexts(&dialog), std::vector<std::string> {});
            return int(QDialog::Rejected);
        };
        TConstraintsForm form(env);
        form.setWindowTitle(QString::fromLatin1(e.Name));
        TItemConstraints constraints;
        form.Execute(constraints, e.Template);
        EXPECT_TRUE(shown);
    }
    WorkingFindSettings.Highlight = savedHighlight;
    CommittedFindSettings.Highlight = savedHighlight;
}

// Parameter 0 runs as DefaultFont and 13 as Font13pt.
INSTANTIATE_TEST_SUITE_P(Fonts, Screenshot, ::testing::Values(0, 13),
    [](const ::testing::TestParamInfo<int>& info) {
        return info.param == 0 ? std::string("DefaultFont") : "Font" + std::to_string(info.param) + "pt";
    });

// Failed rows: the mark stays visible on the filter's red, and the time is cut only where
// an unmarked row's time would be.
TEST(FailedRows, MarkShowsOnTheFiltersColourAndTheTimeHasTheRoomOfEveryOtherRow)
{
    TShotEnv env;
    MonitoringViewSettings = TItemsViewSettings();
    TMainForm form(env);
    ASSERT_TRUE(form.FormCreate());
    form.resize(1000, 500);
    form.show();
    env.FilterSvc->SetActive(true);
    QTemporaryDir dir;
    const QString name = dir.filePath("failed.txt");
    {
        QFile out(name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Two rows alike but for the last field. The first row is the one with the mark and the
        // filter's colour.
        MakeTestItem({5, 1, 2, TItemAction::Open, "x", true})->SaveToStream(out);
        MakeTestItem({5, 1, 2, TItemAction::Open, "x", false})->SaveToStream(out);
    }
    form.aOpenAccept(name);
    Settle();
    TItemsListView* list = form.MonitoringView()->ListLog;
    ASSERT_EQ(list->model()->rowCount(), 2);
    const QImage rows = list->viewport()->grab().toImage();
    rows.save(ShotPath("failed-rows"));
    const QRect failedRow = list->visualRect(list->model()->index(0, 0));
    // The background is sampled 2 pixels in from the right end of the first row's first cell, away
    // from the mark and the text.
    const QColor background = rows.pixelColor(failedRow.right() - 2, failedRow.center().y());
    ASSERT_EQ(background, QColor(255, 0, 0)) << "the filter's highlight";
    // The mark's whole disc stands out from the red, not only a cross inside it.
    QRect seen;
    // A 16 by 16 square starting 3 pixels into the row and centred on it. A pixel stands out when
    // |red - 255| + green + blue exceeds 150: white gives 510 and counts, while (200, 0, 0) gives
    // 55 and does not. The bounding box of such pixels must be at least 14 by 14.
    const QRect mark(failedRow.left() + 3, failedRow.center().y() - 8, 16, 16);
    for (int y = mark.top(); y <= mark.bottom(); ++y)
        for (int x = mark.left(); x <= mark.right(); ++x) {
            const QColor p = rows.pixelColor(x, y);
            if (std::abs(p.red() - 255) + p.green() + p.blue() > 150)
                seen |= QRect(x, y, 1, 1);
        }
    EXPECT_GE(seen.width(), 14);
    EXPECT_GE(seen.height(), 14);

    // The same time in both rows: the two texts start at one place and are cut alike, in a
    // column just too narrow for them.
    for (int width : {list->columnWidth(0), list->columnWidth(0) - 40}) {
        list->setColumnWidth(0, width);
        Settle();
        const QImage image = list->viewport()->grab().toImage();
        // The first 22 pixels of each row, where the mark is, are left out, so only the time text
        // is compared.
        const QRect a = list->visualRect(list->model()->index(0, 0)).adjusted(22, 0, 0, 0);
        const QRect b = list->visualRect(list->model()->index(1, 0)).adjusted(22, 0, 0, 0);
        // Compare where the text is: any pixel of the row's colour against the other's.
        auto ink = [&](const QRect& r) {
            // The row's background is sampled at the right edge, one pixel below its top. Every
            // pixel of another colour is set in the mask, so equal masks mean the same text drawn
            // at the same place and cut at the same point.
            const QColor bg = image.pixelColor(r.right(), r.top() + 1);
            QImage mask(r.size(), QImage::Format_Mono);
            mask.fill(0);
            for (int y = 0; y < r.height(); ++y)
                for (int x = 0; x < r.width(); ++x)
                    if (image.pixelColor(r.left() + x, r.top() + y) != bg)
                        mask.setPixel(x, y, 1);
            return mask;
        };
        EXPECT_EQ(ink(a), ink(b)) << "column width " << width;
    }
}

} // namespace
