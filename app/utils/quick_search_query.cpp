#include "utils/quick_search_query.h"

#include <QChar>
#include <QStringView>

namespace app {

namespace {

constexpr char16_t kCapitalSigma = 0x03A3;
constexpr char16_t kSmallSigma = 0x03C3;
constexpr char16_t kFinalSigma = 0x03C2;

// The Unicode White_Space characters and the byte order mark. QString::trimmed leaves U+FEFF in
// place, and a query pasted from a file may well begin with one.
bool isTrimmable(char16_t c) {
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

QStringView trimWhiteSpace(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text[begin].unicode())) {
        ++begin;
    }
    while (end > begin && isTrimmable(text[end - 1].unicode())) {
        --end;
    }
    return text.sliced(begin, end - begin);
}

// Qt offers neither the Cased nor the Case_Ignorable property, so both are derived here from the
// general category and the case mappings Qt does have. Cased: letters with a case, and symbols
// such as circled letters that map to another case.
bool isCased(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Letter_Lowercase:
        case QChar::Letter_Uppercase:
        case QChar::Letter_Titlecase:
            return true;
        default:
            return QChar::toLower(c) != c || QChar::toUpper(c) != c;
    }
}

// Case_Ignorable: marks, format characters, modifier letters and symbols, and the punctuation that
// may stand inside a word (apostrophes, full stops, colons, middle dots).
bool isCaseIgnorable(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Letter_Modifier:
        case QChar::Symbol_Modifier:
            return true;
        default:
            break;
    }
    switch (c) {
        case 0x0027:
        case 0x002E:
        case 0x003A:
        case 0x00B7:
        case 0x0387:
        case 0x055F:
        case 0x05F4:
        case 0x2018:
        case 0x2019:
        case 0x2024:
        case 0x2027:
        case 0xFE13:
        case 0xFE52:
        case 0xFE55:
        case 0xFF07:
        case 0xFF0E:
        case 0xFF1A:
            return true;
        default:
            return false;
    }
}

// The code point that ends just before `end`, and the position where it starts.
char32_t codePointBefore(QStringView text, qsizetype& end) {
    const QChar last = text[--end];
    if (last.isLowSurrogate() && end > 0 && text[end - 1].isHighSurrogate()) {
        --end;
        return QChar::surrogateToUcs4(text[end], last);
    }
    return last.unicode();
}

// The code point that starts at `begin`, moving `begin` past it.
char32_t codePointAt(QStringView text, qsizetype& begin) {
    const QChar first = text[begin++];
    if (first.isHighSurrogate() && begin < text.size() && text[begin].isLowSurrogate()) {
        return QChar::surrogateToUcs4(first, text[begin++]);
    }
    return first.unicode();
}

// Unicode's Final_Sigma condition: a cased letter before the sigma and none after it, looking
// past case-ignorable characters on both sides.
bool isFinalSigma(QStringView text, qsizetype at) {
    bool casedBefore = false;
    for (qsizetype i = at; i > 0;) {
        const char32_t c = codePointBefore(text, i);
        if (isCased(c)) {
            casedBefore = true;
            break;
        }
        if (!isCaseIgnorable(c)) {
            break;
        }
    }
    if (!casedBefore) {
        return false;
    }
    for (qsizetype i = at + 1; i < text.size();) {
        const char32_t c = codePointAt(text, i);
        if (isCased(c)) {
            return false;
        }
        if (!isCaseIgnorable(c)) {
            break;
        }
    }
    return true;
}

}  // namespace

QStringList QuickSearchQuery::tokenize(const QString& query) {
    QStringList terms;
    QString buffer;
    bool quoted = false;
    for (const QChar c : trimWhiteSpace(query)) {
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted || c != u' ') {
            buffer += c;
        } else if (!buffer.isEmpty()) {
            terms.append(buffer);
            buffer.clear();
        }
    }
    if (!buffer.isEmpty()) {
        terms.append(buffer);
    }
    return terms;
}

namespace {

// Whether `term` occurs in `text`, code unit for code unit: the term's first unit is looked for
// with the vectorised single-character search, and only there is the rest compared. Search
// boxes run this over every entry on every keystroke.
bool ContainsTerm(QStringView text, QStringView term) {
    const qsizetype n = term.size();
    if (n > text.size()) {
        return false;
    }
    const QChar first = term.front();
    const QStringView rest = term.sliced(1);
    const qsizetype last = text.size() - n;
    for (qsizetype at = text.indexOf(first); at >= 0 && at <= last;
         at = text.indexOf(first, at + 1)) {
        if (text.sliced(at + 1, n - 1) == rest) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool QuickSearchQuery::matchesTerm(const QString& category, const QString& description,
                                   const QString& term, const QString& title,
                                   const QString& password) {
    if (term.isEmpty()) {
        return true;
    }
    return ContainsTerm(category, term) || ContainsTerm(title, term) ||
           ContainsTerm(description, term) || ContainsTerm(password, term);
}

QString QuickSearchQuery::lowerCase(const QString& text) {
    // QString::toLower applies the full, locale-independent mappings but knows no context, so
    // the one context-dependent mapping, the final sigma, is settled here. Lowering the runs
    // between capital sigmas separately gives the same result as lowering the whole text, since
    // none of Qt's mappings looks at a neighbour.
    if (!text.contains(QChar(kCapitalSigma))) {
        return text.toLower();
    }
    const QStringView view(text);
    QString lowered;
    lowered.reserve(text.size());
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < view.size(); ++i) {
        if (view[i] != QChar(kCapitalSigma)) {
            continue;
        }
        lowered += view.sliced(runStart, i - runStart).toString().toLower();
        lowered += QChar(isFinalSigma(view, i) ? kFinalSigma : kSmallSigma);
        runStart = i + 1;
    }
    lowered += view.sliced(runStart).toString().toLower();
    return lowered;
}

}  // namespace app
