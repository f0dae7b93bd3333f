/*
 * Checks how a display name is made from an e-mail address: the part before the first '@' is split
 * into words, and each gets an upper-case first letter and a lower-case rest.
 */
#include <gtest/gtest.h>

#include <QString>
#include <ostream>

#include "utils/user_utils.h"

using app::UserUtils;

using namespace Qt::StringLiterals;

// GoogleTest finds this by argument-dependent lookup, and QString is a global type, so it must
// stay outside the unnamed namespace.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

TEST(UserUtilsTest, ExtractNameFromEmail) {
    const struct {
        QString email;
        QString name;
    } cases[] = {
        {u"jOHN_doe-SMITH@example.com"_s, u"John Doe Smith"_s},
        {u"jane..doe@example.com"_s, u"Jane Doe"_s},
        {u"jane.doe"_s, u"Jane Doe"_s},
        {u"kim@home@example.com"_s, u"Kim"_s},
        {u".lee_@example.com"_s, u"Lee"_s},
        {u"ann  marie@example.com"_s, u"Ann Marie"_s},
        {u"x@example.com"_s, u"X"_s},
        {u"\u00C9LODIE.m\u00FCller@example.com"_s, u"\u00C9lodie M\u00FCller"_s},
        // The final sigma takes its final form; a letter outside the BMP is one character.
        {u"\u03BF\u03B4\u03C5\u03C3\u03C3\u0395\u0391\u03A3@example.gr"_s,
         u"\u039F\u03B4\u03C5\u03C3\u03C3\u03B5\u03B1\u03C2"_s},
        {u"\U00010428\U00010400@example.com"_s, u"\U00010400\U00010428"_s},
        {u"2fast@example.com"_s, u"2fast"_s},
        // Nothing to make a name from.
        {u""_s, u"User"_s},
        {u"@example.com"_s, u"User"_s},
        {u"._-@example.com"_s, u"User"_s},
        {u"..."_s, u"User"_s},
        {u"@"_s, u"User"_s},
    };
    // Separators at the edges or in a row yield no empty words, and when no word is left the name
    // falls back to "User".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email.toStdString());
        EXPECT_EQ(UserUtils::extractNameFromEmail(c.email), c.name);
    }
}

}  // namespace
