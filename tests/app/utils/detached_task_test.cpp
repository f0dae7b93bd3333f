/*
 * Checks what becomes of an exception thrown in a coroutine that nobody awaits: it must appear
 * both as a test failure and as a log line. A message handler swapped in for the test collects the
 * log in a global list.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <stdexcept>

#include "support/wait.h"
#include "utils/detached_task.h"

namespace {

QStringList g_log;
void CaptureLog(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_log.append(message);
}

// Waits for the event loop once, then throws: what a failing save or load does.
QCoro::Task<int> FailsAfterAWait(bool* resumed) {
    QTimer timer;
    timer.start(1);
    co_await timer;
    *resumed = true;
    throw std::runtime_error("store unavailable");
}

TEST(DetachedTaskTest, WhatATaskThrowsAfterTheCallerWentOnIsLoggedAndFailsTheTest) {
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CaptureLog);
    bool resumed = false;
    // The flag turns true just before the throw, in the same resumption, so the wait cannot end
    // before the task has resumed. The failure must be raised inside this block to be caught as
    // expected.
    EXPECT_NONFATAL_FAILURE(
        {
            app::startDetached(FailsAfterAWait(&resumed), QStringLiteral("Planted"));
            EXPECT_FALSE(resumed) << "the caller goes on while the task waits";
            testsupport::waitFor([&] { return resumed; });
            QCoreApplication::processEvents();
        },
        "a detached task failed: [Planted] store unavailable");
    qInstallMessageHandler(previous);
    EXPECT_TRUE(resumed);
    EXPECT_TRUE(g_log.contains("[Planted] failed: store unavailable"))
        << g_log.join('\n').toStdString();
}

}  // namespace
