// A stand-alone event window closed as the window manager closes it goes with its events,
// and their memory goes back to the system: finds on a large journal, each window closed,
// leave the program as large as before the first.
#include "capture/MonitoringSvc.h"
#include "filtering/FindItems.h"
#include "platform/FreedMemory.h"
#include "support/ItemListSource.h"
#include "support/ResidentMemory.h"
#include "ui/FakeMainFormEnv.h"
#include "ui/constraints/uConstraintsFind.h"
#include "ui/constraints/uConstraintsForm.h"
#include "ui/lists/uItemsViewDlg.h"
#include "ui/main/uMainForm.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true; // the sanitizer's allocator keeps freed memory in quarantine
#else
constexpr bool kOwnAllocator = false;
#endif

constexpr int kJournalEvents = 200000;

// The find's editor answered with OK, as the user does.
class TFindEnv : public TFakeFindMainFormEnv {
public:
    TConstraintsEnv ConstraintsEnv() override
    {
        TConstraintsEnv env = TMainFormEnv::ConstraintsEnv();
        env.ExecModal = [](QDialog& dialog) {
            static_cast<TConstraintsForm&>(dialog).btnOk->click();
            return dialog.result();
        };
        return env;
    }
};

class ClosedWindowMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WorkingFindSettings = CommittedFindSettings = TFindSettings();
        Form = std::make_unique<TMainForm>(Env);
        ASSERT_TRUE(Form->FormCreate());
        Form->show();
        // A journal of distinct events, every one of which a find with no conditions matches.
        QBuffer journal;
        journal.open(QIODevice::ReadWrite);
        for (int i = 0; i < kJournalEvents; ++i) {
            const QByteArray resource = "\\\\srv\\share\\file" + QByteArray::number(i) + ".txt";
            MakeTestItem({double(i), IP4(0x0A000000 + i), 0x0A010001, TItemAction::Open, resource.constData()})
                ->SaveToStream(journal);
        }
        journal.seek(0);
        Env.Mon->LoadFromStream(journal);
        ASSERT_EQ(Env.Mon->Count(), kJournalEvents);
        Form->UpdateActions();
        ASSERT_TRUE(Form->aFindItems->isEnabled());
    }
    void TearDown() override
    {
        Form.reset();
        WorkingFindSettings = CommittedFindSettings = TFindSettings();
    }

    // The find through its action; the window it opened.
    TItemsViewDlg* Find()
    {
        const QList<TItemsViewDlg*> before = Form->findChildren<TItemsViewDlg*>();
        Form->aFindItems->trigger();
        for (TItemsViewDlg* window : Form->findChildren<TItemsViewDlg*>())
            if (!before.contains(window))
                return window;
        return nullptr;
    }
    // Closed as the window manager closes it, and the event loop's next turn.
    static void CloseAsTheWindowManagerDoes(TItemsViewDlg* window)
    {
        ASSERT_NE(window->windowHandle(), nullptr);
        window->windowHandle()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    TFindEnv Env;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(ClosedWindowMemoryTest, AClosedFindWindowGoesWithItsEventsAndTheirMemory)
{
    // From a heap holding no free pages, so that what a window takes shows in full.
    ReturnFreedMemory();
    const qint64 start = ResidentBytes();
    ASSERT_GT(start, 0);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QPointer<TItemsViewDlg> window = Find();
        ASSERT_FALSE(window.isNull()) << "the find opened no window";
        ASSERT_EQ(window->Count(), kJournalEvents);
        // The copies share their texts with the live events until they go.
        const TVestrelItem& live = *Env.Mon->GetItem(kJournalEvents / 2);
        EXPECT_FALSE(live.Resource.isDetached());
        const qint64 held = ResidentBytes() - start;

        CloseAsTheWindowManagerDoes(window);
        EXPECT_TRUE(window.isNull()) << "the closed window is still there";
        EXPECT_TRUE(live.Resource.isDetached()) << "the window's copies of the events are still there";
        if (kOwnAllocator)
            continue;
        ASSERT_GT(held, qint64(kJournalEvents) * 64) << "the window's events take less memory than events do";
        const qint64 left = ResidentBytes() - start;
        EXPECT_LT(left, held / 4) << "of " << held / 1024 << " KiB the window held, " << left / 1024
                                  << " KiB stay with the program after it closed";
    }
}

TEST_F(ClosedWindowMemoryTest, AWindowOpenedOnAFileGoesWithItsEventsAndTheirMemory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("journal.txt"));
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        for (int i = 0; i < kJournalEvents; ++i)
            Env.Mon->GetItem(i)->SaveToStream(file);
    }
    ReturnFreedMemory();
    const qint64 start = ResidentBytes();
    QPointer<TItemsViewDlg> window = Form->aOpenNewWndAccept(name);
    ASSERT_FALSE(window.isNull());
    ASSERT_EQ(window->Count(), kJournalEvents);
    const qint64 held = ResidentBytes() - start;

    CloseAsTheWindowManagerDoes(window);
    EXPECT_TRUE(window.isNull()) << "the closed window is still there";
    if (kOwnAllocator)
        return;
    ASSERT_GT(held, qint64(kJournalEvents) * 64);
    const qint64 left = ResidentBytes() - start;
    EXPECT_LT(left, held / 4) << "of " << held / 1024 << " KiB the window held, " << left / 1024
                              << " KiB stay with the program after it closed";
}

} // namespace
