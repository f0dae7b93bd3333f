// An in-memory secure store for module tests: answers through the event loop like the real one,
// counts reads and writes, and can be told to fail.
#pragma once

#include <QCoro/QCoroTimer>
#include <QMap>
#include <QTimer>

#include "services/secure_storage.h"

namespace testsupport {

class MemorySecureStorage : public app::SecureStorage {
public:
    QMap<QString, QString> values;
    int reads = 0;
    QMap<QString, int> readsOf;  // per key
    int writes = 0;
    // When set, every operation fails with this code ("unavailable", "store_failed").
    QString failWith;

    QCoro::Task<std::optional<QString>> read(const QString& key) override {
        ++reads;
        ++readsOf[key];
        co_await later();
        throwIfFailing();
        if (!values.contains(key)) {
            co_return std::nullopt;
        }
        co_return values.value(key);
    }
    QCoro::Task<> write(const QString& key, const QString& value) override {
        ++writes;
        co_await later();
        throwIfFailing();
        values.insert(key, value);
    }
    QCoro::Task<> remove(const QString& key) override {
        co_await later();
        throwIfFailing();
        values.remove(key);
    }

private:
    // A real store answers later; so does this one, so overlapping requests really overlap.
    static QCoro::Task<> later() {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
    void throwIfFailing() const {
        if (!failWith.isEmpty()) {
            throw app::SecureStorageError(failWith, QStringLiteral("injected failure"));
        }
    }
};

}  // namespace testsupport
