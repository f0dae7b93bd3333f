// A task queue that runs only when the test says so, for deterministic message delivery.
#pragma once

#include <deque>
#include <functional>

#include "engine/binary_messenger.h"

namespace testsupport {

class ManualPoster {
public:
    engine::TaskPoster poster() {
        return [this](std::function<void()> task) { tasks_.push_back(std::move(task)); };
    }
    // Runs tasks, including those they post, until none is left; returns how many ran.
    int runAll() {
        int count = 0;
        while (!tasks_.empty()) {
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            task();
            ++count;
        }
        return count;
    }
    size_t pending() const { return tasks_.size(); }

private:
    std::deque<std::function<void()>> tasks_;
};

}  // namespace testsupport
