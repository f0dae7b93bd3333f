#include "utils/user_utils.h"

#include <QStringList>

#include "utils/quick_search_query.h"

namespace app {

namespace {

const QString kFallbackName = QStringLiteral("User");

// The first character upper-cased and the rest lower-cased. A character outside the BMP counts
// as one character. The rest is lowered together with the first character so that the final
// sigma sees the letter in front of it; the lowered first character is then swapped for the
// upper-cased one.
QString capitalise(const QString& word) {
    const qsizetype firstLength =
        (word.size() > 1 && word[0].isHighSurrogate() && word[1].isLowSurrogate()) ? 2 : 1;
    const QString first = word.first(firstLength);
    const QString lowered = QuickSearchQuery::lowerCase(word);
    return first.toUpper() + lowered.sliced(QuickSearchQuery::lowerCase(first).size());
}

}  // namespace

QString UserUtils::extractNameFromEmail(const QString& email) {
    if (email.isEmpty()) {
        return kFallbackName;
    }
    QString local = email.section(u'@', 0, 0);
    local.replace(u'.', u' ').replace(u'_', u' ').replace(u'-', u' ');
    const QStringList words = local.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return kFallbackName;
    }
    QStringList capitalised;
    capitalised.reserve(words.size());
    for (const QString& word : words) {
        capitalised.append(capitalise(word));
    }
    return capitalised.join(u' ');
}

QString UserUtils::initials(const QString& name) {
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    // The first character of a word, kept whole when it is a surrogate pair.
    auto first = [](const QString& word) {
        const qsizetype length = (word.size() > 1 && word.at(0).isHighSurrogate()) ? 2 : 1;
        return word.left(length);
    };
    if (words.isEmpty()) {
        return QStringLiteral("U");
    }
    QString result = first(words.at(0));
    if (words.size() > 1) {
        result += first(words.at(1));
    }
    return result.toUpper();
}

}  // namespace app
