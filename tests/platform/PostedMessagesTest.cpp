/*
 * Tests TMessageWindow's posted-message queue. The fixture's window handler records each message's
 * type, both parameters and the handling thread into Received. Each test posts, runs
 * QCoreApplication::processEvents to deliver, and then checks the record. Posting only queues a
 * message, and delivery happens on the thread that processes events. Drain delivers matching
 * messages at once and leaves the rest queued, while destroying a window discards its queued
 * posts.
 */
#include "platform/PostedMessages.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct TReceived {
    int Message;
    std::uintptr_t WParam;
    std::intptr_t LParam;
    Qt::HANDLE Thread;
};

class PostedMessagesTest : public ::testing::Test {
protected:
    std::vector<TReceived> Received;
    // Each delivered message is appended together with the thread that ran the handler, so tests
    // can compare against the main thread to show where delivery happens.
    std::unique_ptr<TMessageWindow> Window = std::make_unique<TMessageWindow>([this](TPostedMessage& message) {
        Received.push_back({message.Message, message.WParam, message.LParam, QThread::currentThreadId()});
    });
};

TEST_F(PostedMessagesTest, EachPostGivesOneHandlerCallWithItsParameters)
{
    // WParam carries i and LParam carries -i, so each record can be matched to its post.
    for (int i = 0; i < 10; ++i)
        Window->Post(WM_SVCNOTIFY, static_cast<std::uintptr_t>(i), -i);
    EXPECT_TRUE(Received.empty()) << "posting never calls the handler at once";
    QCoreApplication::processEvents();
    ASSERT_EQ(Received.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Received[i].Message, WM_SVCNOTIFY);
        EXPECT_EQ(Received[i].WParam, static_cast<std::uintptr_t>(i));
        EXPECT_EQ(Received[i].LParam, -i);
    }
    // A second processEvents delivers nothing more, so each post yields exactly one handler call.
    QCoreApplication::processEvents();
    EXPECT_EQ(Received.size(), 10u);
}

TEST_F(PostedMessagesTest, PostsFromWorkersAreHandledOnTheMainThread)
{
    std::vector<std::thread> workers;
    // Four threads post 100 messages each, 400 in all, and all are joined before any event
    // processing.
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([this] {
            for (int i = 0; i < 100; ++i)
                Window->Post(WM_CAPTUREEVENT);
        });
    for (auto& worker : workers)
        worker.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(Received.size(), 400u);
    for (const auto& received : Received)
        EXPECT_EQ(received.Thread, QThread::currentThreadId());
}

TEST_F(PostedMessagesTest, PayloadReachesTheHandler)
{
    int seen = 0;
    TMessageWindow window([&seen](TPostedMessage& message) {
        seen = *std::static_pointer_cast<int>(message.Payload);
    });
    window.Post(WM_CAPTUREEVENT, 0, 0, std::make_shared<int>(42));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, 42);
}

TEST_F(PostedMessagesTest, DeletingTheWindowDropsPendingPostsAndFreesTheirPayloads)
{
    auto payload = std::make_shared<int>(7);
    std::weak_ptr<int> watch = payload;
    // The queued post is the payload's only other owner, so releasing it on reset expires watch
    // before any event is processed.
    Window->Post(WM_CAPTUREEVENT, 0, 0, std::move(payload));
    Window->Post(WM_SVCNOTIFY);
    Window.reset();
    EXPECT_TRUE(watch.expired());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Received.empty());
}

TEST_F(PostedMessagesTest, DrainHandlesOnlyTheGivenMessageInOrder)
{
    Window->Post(WM_SVCNOTIFY, 1);
    Window->Post(WM_CAPTUREEVENT, 2);
    Window->Post(WM_SVCNOTIFY, 3);
    // Drain runs the handler at once for both WM_SVCNOTIFY posts, in posting order, and leaves
    // WM_CAPTUREEVENT queued for processEvents.
    Window->Drain(WM_SVCNOTIFY);
    ASSERT_EQ(Received.size(), 2u);
    EXPECT_EQ(Received[0].WParam, 1u);
    EXPECT_EQ(Received[1].WParam, 3u);
    QCoreApplication::processEvents();
    ASSERT_EQ(Received.size(), 3u);
    EXPECT_EQ(Received[2].Message, WM_CAPTUREEVENT);
}

TEST_F(PostedMessagesTest, DrainLeavesOtherWindowsAlone)
{
    int other = 0;
    TMessageWindow otherWindow([&other](TPostedMessage&) { ++other; });
    otherWindow.Post(WM_SVCNOTIFY);
    Window->Post(WM_SVCNOTIFY);
    // Draining one window does not deliver the other window's matching post; that post waits for
    // processEvents.
    Window->Drain(WM_SVCNOTIFY);
    EXPECT_EQ(Received.size(), 1u);
    EXPECT_EQ(other, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(other, 1);
}

} // namespace
