/*
 * Tests the items view dialog, built from an item list and a message box. The tests cover its
 * title, size, newest-first rows, default columns and context menu, and the Save As action, which
 * writes rows in their shown order and reports failures through the fake box. They also check that
 * column widths are rebuilt rather than kept, that each window sorts on its own, and how windows
 * are deleted on close or with their owner. Saves run either through aSaveItemsAccept with a path,
 * or by triggering aSaveItems after AskSaveFileName is replaced, so no file dialog opens.
 */
#include "platform/fake_MessageBox.h"
#include "support/ItemListSource.h"
#include "ui/lists/uItemsViewDlg.h"
#include "ui/EventWindowTestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh temporary directory for saved files, and a fake box that records every
// message shown.
class ItemsViewDlgTest : public ::testing::Test {
protected:
    // Oldest first: c, a, B, d (list index 0..3).
    static TVestrelItemList Items()
    {
        TVestrelItemList items;
        items.push_back(MakeTestItem({0, 0x0A000003, 0x0A000001, TItemAction::Share, "c"}));
        items.push_back(MakeTestItem({1, 0x0A000001, 0x0A000002, TItemAction::Open, "a"}));
        items.push_back(MakeTestItem({2, 0x0A000004, 0x0A000001, TItemAction::Delete, "B"}));
        items.push_back(MakeTestItem({3, 0x0A000002, 0x0A000001, TItemAction::Open, "d"}));
        return items;
    }

    QTemporaryDir Dir;
    FakeMessageBox Box;
};

TEST_F(ItemsViewDlgTest, AFreshWindowListsItsOwnEventsNewestFirstWithDefaultColumns)
{
    TItemsViewDlg dlg(nullptr, Items(), Box);
    EXPECT_EQ(dlg.windowTitle(), "Items View");
    EXPECT_EQ(dlg.size(), QSize(696, 480));
    // Later list indexes count as newer, so the unsorted rows are the list reversed: index 3 ("d")
    // comes first.
    EXPECT_EQ(Rows(dlg), (QStringList {"d", "B", "a", "c"}));
    ASSERT_EQ(dlg.Model().columnCount(), 5);
    // The built-in widths, widened where the font needs it.
    const int widths[] = {130, 100, 100, 150, 250};
    for (int c = 0; c < 5; ++c)
        EXPECT_GE(dlg.ListLog->columnWidth(c), widths[c]) << c;
    // The other columns may widen to fit the font, but the Resource column keeps its built-in
    // width exactly.
    EXPECT_EQ(dlg.ListLog->columnWidth(4), 250);
    const QList<QAction*> menu = dlg.ListLog->ListContext()->actions();
    ASSERT_EQ(menu.size(), 4);
    EXPECT_EQ(menu[3], dlg.aSaveItems);
    EXPECT_EQ(dlg.aSaveItems->text(), "Save &As...");
    EXPECT_EQ(dlg.aSaveItems->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));
}

TEST_F(ItemsViewDlgTest, SaveWritesTheRowsInTheOrderShown)
{
    TItemsViewDlg dlg(nullptr, Items(), Box);
    const QString unsorted = Dir.filePath("unsorted.txt");
    ASSERT_TRUE(dlg.aSaveItemsAccept(unsorted));
    EXPECT_EQ(FileResources(unsorted), (QStringList {"d", "B", "a", "c"}));
    // Every saved line has the same fixed length, so four rows give exactly four times
    // kEventLineLength bytes.
    EXPECT_EQ(QFile(unsorted).size(), 4 * kEventLineLength);

    dlg.ListLog->SetSortOrder(4, true);  // Resource, ascending, case folded
    const QString sorted = Dir.filePath("sorted.txt");
    dlg.AskSaveFileName = [&] { return sorted; };
    dlg.aSaveItems->trigger();
    EXPECT_EQ(FileResources(sorted), (QStringList {"a", "B", "c", "d"}));

    // Share "c" comes first, then Delete "B", then the two Opens with the newer one first: "d"
    // (index 3) before "a" (index 1).
    dlg.ListLog->SetSortOrder(3, false);  // Action, descending: Share, Delete, Open newest first
    ASSERT_TRUE(dlg.aSaveItemsAccept(sorted));
    EXPECT_EQ(FileResources(sorted), (QStringList {"c", "B", "d", "a"}));
    // Successful saves show no message.
    EXPECT_EQ(Box.ShownCount(), 0);

    // Cancelled dialog: nothing written.
    dlg.AskSaveFileName = [] { return QString(); };
    dlg.aSaveItems->trigger();
    // An empty name from the file dialog writes nothing, so the file keeps the previous save.
    EXPECT_EQ(FileResources(sorted), (QStringList {"c", "B", "d", "a"}));
}

TEST_F(ItemsViewDlgTest, AnEmptyWindowSavesAnEmptyFileAndAFailedSaveIsToldAndKeepsTheOldFile)
{
    TItemsViewDlg empty(nullptr, {}, Box);
    EXPECT_EQ(empty.Model().rowCount(), 0);
    const QString name = Dir.filePath("empty.txt");
    ASSERT_TRUE(empty.aSaveItemsAccept(name));
    EXPECT_TRUE(QFile::exists(name));
    // A list with no rows still creates the file, at zero bytes.
    EXPECT_EQ(QFile(name).size(), 0);

    TItemsViewDlg dlg(nullptr, Items(), Box);
    EXPECT_FALSE(dlg.aSaveItemsAccept(Dir.filePath("no/such/folder/x.txt")));
    // The missing folder makes the save fail, and one error box names the file.
    ASSERT_EQ(Box.ShownCount(), 1);
    EXPECT_TRUE(Box.Shown()[0].Text.contains("x.txt"));
    EXPECT_EQ(Box.Shown()[0].Icon, TMsgIcon::Error);
}

TEST_F(ItemsViewDlgTest, WidthsAreNeverKeptAcrossARebuild)
{
    TItemsViewDlg dlg(nullptr, Items(), Box);
    dlg.show();
    dlg.ListLog->horizontalHeader()->resizeSection(0, 55);
    dlg.ListLog->horizontalHeader()->resizeSection(4, 66);
    dlg.ListLog->SetSortOrder(4, true);
    // Column set 255 shows seven columns, against five for the default set 215 used later.
    dlg.ListLog->ColumnsDialog = [](TColumnSet& c) { c = 255; return true; };
    dlg.ListLog->EditColumns();
    ASSERT_EQ(dlg.Model().columnCount(), 7);
    // As a fresh window with all columns shows them.
    TItemsViewDlg fresh(nullptr, Items(), Box);
    fresh.ListLog->ColumnsDialog = [](TColumnSet& c) { c = 255; return true; };
    fresh.ListLog->EditColumns();
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(dlg.ListLog->columnWidth(c), fresh.ListLog->columnWidth(c)) << c;
    // The width dragged to 55 is not kept; the rebuilt width matches the fresh window's.
    EXPECT_NE(dlg.ListLog->columnWidth(0), 55);
    EXPECT_EQ(dlg.ListLog->columnWidth(6), 250);
    // The two added columns shift Resource from section 4 to section 6, and the sort indicator
    // moves with it.
    EXPECT_EQ(dlg.ListLog->horizontalHeader()->sortIndicatorSection(), 6) << "the sort follows Resource";
    EXPECT_EQ(Rows(dlg), (QStringList {"a", "B", "c", "d"}));

    // AlignColumns changes every width, yet going back to 215 must still give the widths of a new
    // window.
    dlg.ListLog->AlignColumns();
    dlg.ListLog->ColumnsDialog = [](TColumnSet& c) { c = 215; return true; };
    dlg.ListLog->EditColumns();
    const TItemsViewDlg other(nullptr, Items(), Box);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(dlg.ListLog->columnWidth(c), other.ListLog->columnWidth(c)) << c;
}

TEST_F(ItemsViewDlgTest, TwoWindowsKeepTheirOwnOrder)
{
    TItemsViewDlg first(nullptr, Items(), Box);
    TItemsViewDlg second(nullptr, Items(), Box);
    first.ListLog->SetSortOrder(4, true);
    second.ListLog->SetSortOrder(1, true);  // Source
    EXPECT_EQ(Rows(first), (QStringList {"a", "B", "c", "d"}));
    // Sorted by Source the addresses run 0x0A000001 ("a"), …02 ("d"), …03 ("c"), …04 ("B").
    EXPECT_EQ(Rows(second), (QStringList {"a", "d", "c", "B"}));
    // Column -1 turns sorting off in this window only, bringing back newest first.
    first.ListLog->SetSortOrder(-1, false);
    EXPECT_EQ(Rows(first), (QStringList {"d", "B", "a", "c"}));
    EXPECT_EQ(Rows(second), (QStringList {"a", "d", "c", "B"}));
}

TEST_F(ItemsViewDlgTest, AClosedWindowGoesWithItsEventsAndAnOwnerTakesTheRestAlong)
{
    auto owner = std::make_unique<QWidget>();
    QPointer<TItemsViewDlg> closed = TItemsViewDlg::CreateWithItems(owner.get(), Items(), Box);
    QPointer<TItemsViewDlg> open = TItemsViewDlg::CreateWithItems(owner.get(), Items(), Box);
    EXPECT_TRUE(closed->isWindow()) << "a window of its own beside the owner";
    closed->show();
    open->show();
    closed->close();
    // Closing deletes the window through a deferred delete event, so pending ones are delivered
    // before the QPointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    ASSERT_FALSE(open.isNull());
    // Destroying the owner destroys the dialog it still owns, which nulls the QPointer.
    owner.reset();
    EXPECT_TRUE(open.isNull());
}

} // namespace
