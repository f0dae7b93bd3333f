#include <gtest/gtest.h>

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

#include "utils/quick_search_query.h"

using app::QuickSearchQuery;

using namespace Qt::StringLiterals;

static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

struct Entry {
    QString category;
    QString title;
    QString description;
};

// What the vault page does: every text of the entry lowered the same way as the terms.
bool entryMatches(const Entry& entry, const QString& term) {
    return QuickSearchQuery::matchesTerm(QuickSearchQuery::lowerCase(entry.category),
                                         QuickSearchQuery::lowerCase(entry.description), term,
                                         QuickSearchQuery::lowerCase(entry.title));
}

QStringList titles(const QList<Entry>& entries) {
    QStringList result;
    for (const Entry& entry : entries) {
        result.append(entry.title);
    }
    return result;
}

TEST(QuickSearchQueryTest, TokenizeSplitsAtSpacesAndKeepsQuotedPhrases) {
    const struct {
        QString query;
        QStringList terms;
    } cases[] = {
        {QString(), {}},
        {u"    "_s, {}},
        {u"\""_s, {}},
        {u"\"\""_s, {}},
        // Every White_Space character and the byte order mark are trimmed.
        {u"\uFEFF\t\n\u00A0\u1680\u2003\u2028\u202F\u3000"_s, {}},
        {u"\uFEFF gmail\u3000\t"_s, {u"gmail"_s}},
        {u"bank   mail"_s, {u"bank"_s, u"mail"_s}},
        {u"  Bank MAIL  "_s, {u"Bank"_s, u"MAIL"_s}},
        {u"\"my bank\" mail"_s, {u"my bank"_s, u"mail"_s}},
        {u"\"a\" \"b\""_s, {u"a"_s, u"b"_s}},
        {u"x \"open phrase  with  spaces"_s, {u"x"_s, u"open phrase  with  spaces"_s}},
        {u"pass\"wo\"rd"_s, {u"password"_s}},
        {u"pass\"w o\"rd"_s, {u"passw ord"_s}},
        {u"\"\" x \"\""_s, {u"x"_s}},
        // Inside quotes spaces are kept as they are, even a phrase of spaces only.
        {u"\" a \""_s, {u" a "_s}},
        {u"\"  \""_s, {u"  "_s}},
        // Only U+0020 separates; other white space inside the query belongs to a term.
        {u"a\tb c\u00A0d"_s, {u"a\tb"_s, u"c\u00A0d"_s}},
        // No escape character.
        {u"back\\slash \\\"x\\\""_s, {u"back\\slash"_s, u"\\x\\"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(QuickSearchQuery::tokenize(c.query), c.terms);
    }
}

TEST(QuickSearchQueryTest, FilterKeepsItemsMatchingEveryTermInInputOrder) {
    const QList<Entry> entries = {
        {u"Email"_s, u"Gmail work"_s, u""_s},
        {u"Email"_s, u"Outlook"_s, u"home"_s},
        {u"Banking"_s, u"Work bank"_s, u"savings"_s},
        {u"Email"_s, u"Proton"_s, u"for WORK"_s},
    };
    const struct {
        QString query;
        QStringList expected;
    } cases[] = {
        // Upper-case terms still find lower-cased texts.
        {u"GMAIL"_s, {u"Gmail work"_s}},
        // The two terms may match different texts; entries matching only one are dropped.
        {u"email work"_s, {u"Gmail work"_s, u"Proton"_s}},
        {u"work"_s, {u"Gmail work"_s, u"Work bank"_s, u"Proton"_s}},
        {u"\"work bank\""_s, {u"Work bank"_s}},
        {u"outlook nothing-like-this"_s, {}},
        {u"nothing-like-this"_s, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        const QList<Entry> found = QuickSearchQuery::filterProgressive(
            entries, entryMatches, QuickSearchQuery::tokenize(c.query));
        EXPECT_EQ(titles(found), c.expected);
    }
    EXPECT_EQ(entries.size(), 4);
}

TEST(QuickSearchQueryTest, EachTermOnlyTestsWhatThePreviousTermsLeft) {
    const std::vector<int> items = {1, 2, 3, 4, 5, 6};
    QStringList seen;
    const auto test = [&seen](int item, const QString& term) {
        seen.append(term);
        return term == u"even" ? item % 2 == 0 : term == u"big" ? item > 3 : false;
    };

    EXPECT_EQ(QuickSearchQuery::filterProgressive(items, test, {u"Even"_s, u"BIG"_s}),
              (std::vector<int>{4, 6}));
    // Six items for the first term, the three even ones for the second, each term lowered.
    EXPECT_EQ(seen.count(u"even"_s), 6);
    EXPECT_EQ(seen.count(u"big"_s), 3);
    EXPECT_EQ(seen.size(), 9);

    // A term that leaves nothing ends the search: the later terms are never tried.
    seen.clear();
    EXPECT_TRUE(
        QuickSearchQuery::filterProgressive(items, test, {u"none"_s, u"even"_s, u"big"_s}).empty());
    EXPECT_EQ(seen.size(), 6);

    // No terms: nothing is shown and the test is never called.
    seen.clear();
    EXPECT_TRUE(QuickSearchQuery::filterProgressive(items, test, {}).empty());
    EXPECT_TRUE(seen.isEmpty());
}

TEST(QuickSearchQueryTest, MatchesTermLooksForTheTermAsItIs) {
    const struct {
        QString category;
        QString description;
        QString term;
        QString title;
        QString password;
        bool matches;
    } cases[] = {
        {u""_s, u""_s, u""_s, u""_s, u""_s, true},
        {u"email"_s, u""_s, u"mail"_s, u""_s, u""_s, true},
        {u""_s, u""_s, u"mail"_s, u"gmail"_s, u""_s, true},
        {u""_s, u"old mail"_s, u"mail"_s, u""_s, u""_s, true},
        {u""_s, u""_s, u"s3cret"_s, u""_s, u"my s3cret"_s, true},
        {u"email"_s, u"home"_s, u"work"_s, u"gmail"_s, u""_s, false},
        // No case folding inside: the caller lowers the texts.
        {u"email"_s, u""_s, u"Mail"_s, u""_s, u""_s, false},
        // Code unit for code unit: a precomposed letter is not its decomposed form.
        {u"caf\u00E9"_s, u""_s, u"cafe\u0301"_s, u""_s, u""_s, false},
        // Contiguous only.
        {u"e-mail"_s, u""_s, u"email"_s, u""_s, u""_s, false},
        // The first letter found again after a near miss; at the very end; longer than the text.
        {u"aaab"_s, u""_s, u"aab"_s, u""_s, u""_s, true},
        {u""_s, u""_s, u"ab"_s, u"xxab"_s, u""_s, true},
        {u"ab"_s, u"ab"_s, u"abc"_s, u"ab"_s, u"ab"_s, false},
        {u""_s, u"\U0001F511 key"_s, u"\U0001F511"_s, u""_s, u""_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        EXPECT_EQ(
            QuickSearchQuery::matchesTerm(c.category, c.description, c.term, c.title, c.password),
            c.matches);
    }
    EXPECT_FALSE(QuickSearchQuery::matchesTerm(u""_s, u""_s, u"x"_s, u""_s));
}

TEST(QuickSearchQueryTest, LowerCaseIsFullUnicodeAndIndependentOfTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const struct {
        QString text;
        QString lowered;
    } cases[] = {
        {u"GMAIL Work"_s, u"gmail work"_s},
        // Turkish rules would give a dotless i here.
        {u"ISTANBUL"_s, u"istanbul"_s},
        {u"\u0130stanbul"_s, u"i\u0307stanbul"_s},
        {u"\u1E9E"_s, u"\u00DF"_s},
        {u"\u212A"_s, u"k"_s},
        {u"\U00010400"_s, u"\U00010428"_s},
        // A capital sigma that ends a word becomes the final form.
        {u"\u03A3"_s, u"\u03C3"_s},
        {u"\u039F\u0394\u039F\u03A3"_s, u"\u03BF\u03B4\u03BF\u03C2"_s},
        {u"\u039F\u0394\u039F\u03A3 \u039A\u0391\u0399"_s,
         u"\u03BF\u03B4\u03BF\u03C2 \u03BA\u03B1\u03B9"_s},
        {u"\u03A3\u0391\u03A3"_s, u"\u03C3\u03B1\u03C2"_s},
        {u"\u0391\u03A3\u0391"_s, u"\u03B1\u03C3\u03B1"_s},
        // Marks and in-word punctuation are looked past on both sides.
        {u"\u0391\u03A3\u0301"_s, u"\u03B1\u03C2\u0301"_s},
        {u"\u0391\u03A3'\u0391"_s, u"\u03B1\u03C3'\u03B1"_s},
        {u"\u0391.\u03A3."_s, u"\u03B1.\u03C2."_s},
        {u"1\u03A3"_s, u"1\u03C3"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(QuickSearchQuery::lowerCase(c.text), c.lowered);
    }
    QLocale::setDefault(previous);
}

TEST(QuickSearchQueryTest, TermsAndTextsLoweredAlikeFindEachOther) {
    const QList<Entry> entries = {
        {u"Travel"_s, u"\u0130STANBUL AIRPORT"_s, u""_s},
        {u"Travel"_s, u"\u039F\u0394\u039F\u03A3 booking"_s, u""_s},
    };
    const auto search = [&entries](const QString& query) {
        return titles(QuickSearchQuery::filterProgressive(entries, entryMatches,
                                                          QuickSearchQuery::tokenize(query)));
    };
    EXPECT_EQ(search(u"\u0130stanbul"_s), QStringList{u"\u0130STANBUL AIRPORT"_s});
    EXPECT_EQ(search(u"\u03BF\u03B4\u03BF\u03C2"_s),
              QStringList{u"\u039F\u0394\u039F\u03A3 booking"_s});
    EXPECT_EQ(search(u"\u039F\u0394\u039F\u03A3"_s),
              QStringList{u"\u039F\u0394\u039F\u03A3 booking"_s});
}

}  // namespace
