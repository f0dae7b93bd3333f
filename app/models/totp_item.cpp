/*
 * Converts a stored account between its in-memory form and a JSON map, and derives edited copies
 * and display texts from it. Reading goes through text for every value: TextOf fetches it, then
 * the number, algorithm and link fields are refined from that text. Writing emits texts again, so
 * what toMap produces is in the form fromMap expects.
 */
#include "models/totp_item.h"

#include "utils/clock.h"
#include "utils/whole_number.h"

namespace app {

namespace {

// Folds "not an object", "no such key" and "null" into none, so each caller states its default
// once with value_or. A value that is not a string is taken in its JSON spelling: the number 8
// becomes "8" and true becomes "true".
std::optional<QString> TextOf(const nlohmann::ordered_json& map, const char* key) {
    if (!map.is_object()) {
        return std::nullopt;
    }
    const auto found = map.find(key);
    if (found == map.end() || found->is_null()) {
        return std::nullopt;
    }
    if (found->is_string()) {
        return QString::fromStdString(found->get<std::string>());
    }
    return QString::fromStdString(found->dump());
}

// Lets an empty text count as absent, so the optional that results is either unset or holds
// something.
std::optional<QString> NonEmpty(std::optional<QString> text) {
    if (text && text->isEmpty()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

// Starts from a full copy, so `id`, which Changes cannot carry, stays the same.
TotpItem TotpItem::copyWith(const Changes& changes) const {
    TotpItem copy = *this;
    copy.label = changes.label.value_or(label);
    copy.issuer = changes.issuer.value_or(issuer);
    copy.encryptedSecret = changes.encryptedSecret.value_or(encryptedSecret);
    copy.algorithm = changes.algorithm.value_or(algorithm);
    copy.digits = changes.digits.value_or(digits);
    copy.period = changes.period.value_or(period);
    copy.updatedTime = changes.updatedTime.value_or(updatedTime);
    // Clearing is a separate flag because an unset link in Changes already means "keep it". The
    // two link fields are otherwise replaced independently, so giving only a title keeps the old
    // category.
    if (changes.clearLink) {
        copy.linkedCategory.reset();
        copy.linkedTitle.reset();
    } else {
        if (changes.linkedCategory) {
            copy.linkedCategory = changes.linkedCategory;
        }
        if (changes.linkedTitle) {
            copy.linkedTitle = changes.linkedTitle;
        }
    }
    return copy;
}

QString TotpItem::displayName() const {
    if (!issuer.isEmpty() && !label.isEmpty()) {
        return issuer + QStringLiteral(" (") + label + QStringLiteral(")");
    }
    if (!issuer.isEmpty()) {
        return issuer;
    }
    if (!label.isEmpty()) {
        return label;
    }
    return QStringLiteral("TOTP");
}

bool TotpItem::isLinked() const {
    // Both halves are needed to name an entry, and an empty text counts as missing because
    // copyWith can put one in.
    return linkedCategory && !linkedCategory->isEmpty() && linkedTitle && !linkedTitle->isEmpty();
}

QString TotpItem::normalizeAlgorithm(const QString& algorithm) {
    QString text = algorithm.toUpper();
    text.remove(QLatin1Char('-'));
    text.remove(QLatin1Char('_'));
    // 256 is tested before 512, so a text holding both gives SHA256. For example "hmac-sha-512"
    // becomes "HMACSHA512" and then SHA512, while an empty text ends as SHA1.
    if (text.contains(QLatin1String("256"))) {
        return QStringLiteral("SHA256");
    }
    if (text.contains(QLatin1String("512"))) {
        return QStringLiteral("SHA512");
    }
    return QStringLiteral("SHA1");
}

TotpItem TotpItem::fromMap(const nlohmann::ordered_json& map) {
    TotpItem item;
    item.id = TextOf(map, "id").value_or(QString());
    item.label = TextOf(map, "label").value_or(QString());
    item.issuer = TextOf(map, "issuer").value_or(QString());
    item.encryptedSecret = TextOf(map, "encryptedSecret").value_or(QString());
    item.algorithm = normalizeAlgorithm(TextOf(map, "algorithm").value_or(QStringLiteral("SHA1")));
    // The first fallback serves a missing or null value, the second a text that does not parse as
    // a whole number.
    item.digits = parseWholeNumber(TextOf(map, "digits").value_or(QStringLiteral("6"))).value_or(6);
    item.period =
        parseWholeNumber(TextOf(map, "period").value_or(QStringLiteral("30"))).value_or(30);
    // An empty link is dropped here, so a later toMap leaves its key out instead of writing "".
    item.linkedCategory = NonEmpty(TextOf(map, "linkedCategory"));
    item.linkedTitle = NonEmpty(TextOf(map, "linkedTitle"));
    // An account without a time is stamped with the moment of reading, so two reads of the same
    // map can compare unequal.
    item.updatedTime = TextOf(map, "updatedTime").value_or(Clock::localIsoTimestamp());
    return item;
}

nlohmann::ordered_json TotpItem::toMap() const {
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["id"] = id.toStdString();
    map["label"] = label.toStdString();
    map["issuer"] = issuer.toStdString();
    map["encryptedSecret"] = encryptedSecret.toStdString();
    map["algorithm"] = algorithm.toStdString();
    map["digits"] = std::to_string(digits);
    map["period"] = std::to_string(period);
    if (linkedCategory) {
        map["linkedCategory"] = linkedCategory->toStdString();
    }
    if (linkedTitle) {
        map["linkedTitle"] = linkedTitle->toStdString();
    }
    map["updatedTime"] = updatedTime.toStdString();
    return map;
}

}  // namespace app
