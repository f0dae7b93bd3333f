/*
 * Keeps preferences in one map of records, each tagged with its kind. Typed getters and kindOf
 * read through find, which applies the read switch and the kind check; setters write through
 * store, which applies the write switches and counts successes. Writes land in the map at once,
 * even inside a batch, so a batch is only a snapshot of the map and count that a rollback puts
 * back.
 */
#include "support/app/memory_preference_store.h"

namespace testsupport {

namespace {

QString kindName(app::PreferenceStore::Kind kind) {
    switch (kind) {
        case app::PreferenceStore::Kind::kText:
            return QStringLiteral("text");
        case app::PreferenceStore::Kind::kInteger:
            return QStringLiteral("integer");
        case app::PreferenceStore::Kind::kBoolean:
            return QStringLiteral("boolean");
    }
    return QStringLiteral("unknown");
}

}  // namespace

// Returns null for an absent key, which getters turn into nullopt. The pointer leads into values_,
// so copy what is needed before the next write.
const MemoryPreferenceStore::Value* MemoryPreferenceStore::find(const QString& key,
                                                                std::optional<Kind> wanted) const {
    if (failReads_) {
        throw app::PreferenceStoreError("memory preference store: reads are set to fail");
    }
    auto it = values_.constFind(key);
    if (it == values_.constEnd()) {
        return nullptr;
    }
    // kindOf passes no wanted kind and so skips this check; it can ask about a key of any kind
    // without a throw.
    if (wanted && it->kind != *wanted) {
        // Same wording as the database store, so tests may match on either.
        throw app::PreferenceStoreError(
            QStringLiteral("preference \"%1\" holds kind %2, but kind %3 was asked for")
                .arg(key, kindName(it->kind), kindName(*wanted))
                .toStdString());
    }
    return &*it;
}

void MemoryPreferenceStore::store(const QString& key, Value value) {
    // Tested before the map is touched, so a refused write leaves both the old value and the count
    // as they were.
    if (failWrites_ || failingKeys_.contains(key)) {
        throw app::PreferenceStoreError("memory preference store: writes are set to fail");
    }
    values_.insert(key, std::move(value));
    ++writeCount_;
}

std::optional<QString> MemoryPreferenceStore::getString(const QString& key) {
    const Value* value = find(key, Kind::kText);
    return value ? std::optional<QString>(value->text) : std::nullopt;
}

std::optional<qint64> MemoryPreferenceStore::getInt(const QString& key) {
    const Value* value = find(key, Kind::kInteger);
    return value ? std::optional<qint64>(value->number) : std::nullopt;
}

std::optional<bool> MemoryPreferenceStore::getBool(const QString& key) {
    const Value* value = find(key, Kind::kBoolean);
    return value ? std::optional<bool>(value->number != 0) : std::nullopt;
}

std::optional<app::PreferenceStore::Kind> MemoryPreferenceStore::kindOf(const QString& key) {
    const Value* value = find(key, std::nullopt);
    return value ? std::optional<Kind>(value->kind) : std::nullopt;
}

void MemoryPreferenceStore::setString(const QString& key, const QString& value) {
    store(key, Value{Kind::kText, value, 0});
}

void MemoryPreferenceStore::setInt(const QString& key, qint64 value) {
    store(key, Value{Kind::kInteger, {}, value});
}

void MemoryPreferenceStore::setBool(const QString& key, bool value) {
    // Booleans share the number field with integers, as 1 or 0; the kind tag alone keeps getInt
    // from reading one.
    store(key, Value{Kind::kBoolean, {}, value ? 1 : 0});
}

void MemoryPreferenceStore::remove(const QString& key) {
    // Removal does not pass through store, so it repeats the same switches and counting here.
    if (failWrites_ || failingKeys_.contains(key)) {
        throw app::PreferenceStoreError("memory preference store: writes are set to fail");
    }
    values_.remove(key);
    ++writeCount_;
}

void MemoryPreferenceStore::beginBatch() {
    if (batch_) {
        throw app::PreferenceStoreError("memory preference store: batches do not nest");
    }
    // With 3 writes counted at this point, two more make 5, and a rollback returns the count to 3
    // along with the old values.
    batch_ = Batch{values_, writeCount_};
}

void MemoryPreferenceStore::commitBatch() {
    // The batch's writes are already in values_, so dropping the snapshot is all that makes them
    // final.
    batch_.reset();
    ++batchCount_;
}

void MemoryPreferenceStore::rollbackBatch() noexcept {
    // Without an open batch this does nothing, so cleanup code may call it unconditionally.
    if (batch_) {
        values_ = std::move(batch_->values);
        writeCount_ = batch_->writeCount;
        batch_.reset();
    }
}

QStringList MemoryPreferenceStore::keys() {
    if (failReads_) {
        throw app::PreferenceStoreError("memory preference store: reads are set to fail");
    }
    return values_.keys();
}

}  // namespace testsupport
