// The clipboard service's plain clipboard and clear timers for tests: the clipboard in memory,
// timers that never fire by themselves (the tests look at what was scheduled).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "services/clipboard_service.h"

namespace testsupport {

class FakePlainClipboard : public app::PlainClipboard {
public:
    std::optional<QString> text() override { return current; }
    void setText(const QString& text) override {
        if (fail) {
            throw app::ClipboardError("the clipboard refused the text");
        }
        current = text;
    }
    std::optional<QString> current;
    bool fail = false;
};

class FakeClearScheduler : public app::ClearScheduler {
public:
    class FakePending : public Pending {};
    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds delay,
                                          std::function<void()>) override {
        delays.push_back(delay);
        return std::make_unique<FakePending>();
    }
    std::vector<std::chrono::milliseconds> delays;
};

// Both installed for the life of a test, with every text written kept: what a screen copied.
class FakeClipboard : public app::PlainClipboard, public app::ClearScheduler {
public:
    FakeClipboard() {
        app::ClipboardService::setPlainClipboard(this);
        app::ClipboardService::setScheduler(this);
    }
    ~FakeClipboard() override {
        app::ClipboardService::setPlainClipboard(nullptr);
        app::ClipboardService::setScheduler(nullptr);
    }

    std::optional<QString> text() override { return current; }
    void setText(const QString& text) override {
        if (failWrites) {
            throw app::ClipboardError("the clipboard refused the text");
        }
        current = text;
        written.push_back(text);
    }
    std::unique_ptr<Pending> startOneShot(std::chrono::milliseconds,
                                          std::function<void()>) override {
        return std::make_unique<Pending>();
    }

    std::optional<QString> current;
    std::vector<QString> written;
    bool failWrites = false;
};

}  // namespace testsupport
