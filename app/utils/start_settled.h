// The moment a start has drawn its first screen of use: the vault page with the vault. Work a
// start need not do before then waits for it (the update check's connection: its TLS set-up
// alone is some 10 ms of a start on one core), at most for a limit, since a start that shows the
// lock screen, the sign-in page or an error draws no vault until later, or never.
//
// UI thread only.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>

namespace app {

class StartSettled : public QObject {
    Q_OBJECT
public:
    static StartSettled& instance();

    // The first call counts; later ones change nothing.
    void markSettled();
    bool isSettled() const { return settled_; }

    // Resumes once the start has settled, at once when it has, or `limit` from now.
    static QCoro::Task<> wait(std::chrono::milliseconds limit);

    void resetForTesting() { settled_ = false; }

signals:
    void settled();

private:
    StartSettled() = default;
    bool settled_ = false;
};

}  // namespace app
