// The event-loop boundary: an exception leaving a handler reaches the application-wide
// handler and the event counts as handled; normal deliveries pass through unchanged.
#include "ui/VestrelApplication.h"

#include "platform/Errors.h"

#include <QEvent>
#include <QObject>

#include <gtest/gtest.h>

namespace {

class ThrowingObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw EStreamError("cannot read");
        return QObject::event(e);
    }
};

TEST(DeliverGuardedTest, HandsExceptionsToTheHandlerAndPassesResultsThrough)
{
    ThrowingObject target;
    std::exception_ptr caught;
    const TExceptionHandler handler = [&](const std::exception_ptr& e) { caught = e; };

    QEvent user(QEvent::User);
    EXPECT_TRUE(DeliverGuarded([&] { return target.event(&user); }, handler));
    ASSERT_TRUE(caught);
    try {
        std::rethrow_exception(caught);
    } catch (const EStreamError& e) {
        EXPECT_STREQ(e.what(), "cannot read");
    }

    caught = nullptr;
    EXPECT_FALSE(DeliverGuarded([] { return false; }, handler));
    EXPECT_FALSE(caught);
}

}  // namespace
