/*
 * Checks that waiting for the start to settle ends at whichever comes first, the settling or the
 * time limit, by timing real waits on the event loop. The blocks build on each other: the second
 * settles the shared instance and the third relies on that.
 */
#include "utils/start_settled.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include "support/app/run_task.h"

using app::StartSettled;
using namespace std::chrono_literals;

namespace {

// How long a wait took, in milliseconds, with `during` run from the event loop meanwhile.
qint64 Waited(std::chrono::milliseconds limit, std::function<void()> during = {}) {
    if (during) {
        QTimer::singleShot(20, during);
    }
    QElapsedTimer clock;
    clock.start();
    testsupport::runTask(StartSettled::wait(limit));
    return clock.elapsed();
}

TEST(StartSettledTest, AWaitEndsWhenTheStartSettlesOrAtItsLimit) {
    StartSettled& moment = StartSettled::instance();
    moment.resetForTesting();
    {
        SCOPED_TRACE("nothing settles: the limit ends the wait");
        const qint64 waited = Waited(60ms);
        // The bound sits a little under the 60 ms limit because timers may fire slightly early.
        EXPECT_GE(waited, 55);
        EXPECT_FALSE(moment.isSettled());
    }
    {
        SCOPED_TRACE("settling ends the wait long before its limit");
        const qint64 waited = Waited(5000ms, [&moment] { moment.markSettled(); });
        EXPECT_LT(waited, 2000);
        EXPECT_TRUE(moment.isSettled());
    }
    {
        SCOPED_TRACE("once settled, a wait ends at once");
        EXPECT_LT(Waited(5000ms), 50);
    }
    // The instance is shared by the whole process, so the settled state must not leak into other
    // tests.
    moment.resetForTesting();
}

}  // namespace
