// The one search rule of every search box: the query splits into terms at spaces, a phrase in
// double quotes is one term, and an item stays only when every term occurs in it, ignoring letter
// case, in the order the items came in.
#pragma once

#include <QString>
#include <QStringList>
#include <type_traits>
#include <utility>

namespace app {

class QuickSearchQuery {
public:
    QuickSearchQuery() = delete;

    // Terms in query order, keeping their letter case. Only U+0020 separates terms; a double
    // quote toggles a phrase and is dropped; there is no escape character, and an unclosed quote
    // runs to the end of the query.
    static QStringList tokenize(const QString& query);

    // The items of `items` that pass `test(item, lowerCasedTerm)` for every term, in input
    // order; the empty list when `terms` is empty or as soon as one term leaves nothing. Each
    // term filters only what the previous ones left. Works with any list type that has
    // `value_type`, iteration, `push_back` and `empty` (QList, std::vector).
    template <typename List, typename Test>
    requires std::is_invocable_r_v<bool, Test&, const typename List::value_type&, const QString&>
    static List filterProgressive(const List& items, Test&& test, const QStringList& terms) {
        if (terms.isEmpty()) {
            return List();
        }
        // The first term reads the caller's list itself, so the input is never copied whole.
        const List* source = &items;
        List current;
        for (const QString& term : terms) {
            const QString lower = lowerCase(term);
            List kept;
            for (const auto& item : *source) {
                if (test(item, lower)) {
                    kept.push_back(item);
                }
            }
            if (kept.empty()) {
                return List();
            }
            current = std::move(kept);
            source = &current;
        }
        return current;
    }

    // The match test of callers whose items have a category, a title and a description: true for
    // an empty term, else when `term` occurs as it is (code unit for code unit) in category,
    // title, description or password. No case folding happens here; callers pass texts lowered
    // with lowerCase and the term comes lowered from filterProgressive.
    static bool matchesTerm(const QString& category, const QString& description,
                            const QString& term, const QString& title,
                            const QString& password = QString());

    // Full Unicode lower-casing that does not depend on the user's locale: the special mappings
    // (U+0130 becomes "i" with a combining dot above) and the final-sigma rule (a capital sigma
    // that ends a word becomes U+03C2, elsewhere U+03C3). The callers lower their item texts
    // with this too, so that terms and texts are lowered the same way.
    static QString lowerCase(const QString& text);
};

}  // namespace app
