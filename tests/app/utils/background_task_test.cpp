#include "utils/background_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTimeZone>

#include "support/app/run_task.h"

namespace {

constexpr const char* kChild = "BRANTHOLM_BACKGROUND_CHILD";

TEST(BackgroundTask, HandsBackTheResultOrWhatTheWorkThrew) {
    EXPECT_EQ(testsupport::runTask(app::runInBackground([] { return 6 * 7; })), 42);
    EXPECT_THROW(
        testsupport::runTask(app::runInBackground([]() -> int { throw std::runtime_error("no"); })),
        std::runtime_error);
}

// Run by the test below in a process of its own: it leaves work running as the program ends.
TEST(BackgroundTask, ChildEndsWhileWorkRuns) {
    if (qEnvironmentVariableIsEmpty(kChild)) {
        GTEST_SKIP() << "run by ProgramsThatEndDuringWorkEndCleanly";
    }
    (void)app::runInBackground([] {
        QThread::msleep(300);
        // As a scan does: Qt's state the end of the program takes down.
        return QTimeZone::systemTimeZone().isValid();
    });
    // Qt's time zones are first used after the pool was made, so the end of the program takes
    // them down before it: as in the program, whose first scan starts after its first use of
    // the pool.
    EXPECT_TRUE(QTimeZone::systemTimeZone().isValid());
    QThread::msleep(50);  // the work has started
}

TEST(BackgroundTask, ProgramsThatEndDuringWorkEndCleanly) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChild), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=BackgroundTask.ChildEndsWhileWorkRuns")});
        ASSERT_TRUE(child.waitForFinished(30000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << child.readAllStandardError().data();
        EXPECT_EQ(child.exitCode(), 0);
    }
}

}  // namespace
