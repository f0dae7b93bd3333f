// The seconds until another e-mailed code may be asked for: set to 60 after a code was sent,
// lowered once a second until 0. Restarting it while an earlier chain still waits for its last
// step leaves that chain without effect, so the count never runs twice as fast.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>

namespace app {

class ResendCountdown : public QObject {
    Q_OBJECT
public:
    static constexpr int kSeconds = 60;

    explicit ResendCountdown(QObject* parent = nullptr) : QObject(parent) {}

    int seconds() const { return seconds_; }
    bool running() const { return seconds_ > 0; }
    // From kSeconds, one step a second on the scheduler.
    void start();

signals:
    void changed(int seconds);

private:
    QCoro::Task<> run(quint64 generation);

    int seconds_ = 0;
    quint64 generation_ = 0;
};

}  // namespace app
