// In the module's tests, an exception that ends a task started without being awaited fails the
// test that was running, instead of only leaving a log line.
#include <gtest/gtest.h>

#include "utils/detached_task.h"

namespace {

class DetachedFailuresFailTests : public ::testing::Environment {
public:
    void SetUp() override {
        app::setDetachedFailureHook([](const QString& what, const QString& error) {
            ADD_FAILURE() << "a detached task failed: [" << what.toStdString() << "] "
                          << error.toStdString();
        });
    }
    void TearDown() override { app::setDetachedFailureHook(nullptr); }
};

[[maybe_unused]] ::testing::Environment* const kInstalled =
    ::testing::AddGlobalTestEnvironment(new DetachedFailuresFailTests);

}  // namespace
