#include "l10n_generator.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>

namespace l10n {

namespace {

using Json = nlohmann::ordered_json;

// A text cut at its placeholders: literal pieces and parameter names, alternating.
struct Piece {
    bool isParam = false;
    std::string text;  // literal text, or the parameter's name
};

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Splits at {name}; any other brace is an error.
bool Split(const std::string& text, std::vector<Piece>& pieces, std::string& error) {
    std::string literal;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}') {
            error = "a '}' without its '{'";
            return false;
        }
        if (c != '{') {
            literal += c;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && IsIdentifierChar(text[j])) {
            ++j;
        }
        if (j == i + 1 || j >= text.size() || text[j] != '}') {
            error = "a '{' that does not open a placeholder";
            return false;
        }
        if (!literal.empty()) {
            pieces.push_back({false, literal});
            literal.clear();
        }
        pieces.push_back({true, text.substr(i + 1, j - i - 1)});
        i = j;
    }
    if (!literal.empty()) {
        pieces.push_back({false, literal});
    }
    return true;
}

// Decodes UTF-8 into code points; false when the text is not well-formed. (The JSON reader
// has already refused malformed UTF-8; this only guards the cut pieces.)
bool CodePoints(const std::string& s, std::vector<uint32_t>& out) {
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<uint8_t>(s[i]);
        int extra = -1;
        if (b < 0x80) {
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3;
        }
        if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
            return false;
        }
        uint32_t cp = extra == 0 ? b : (b & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) {
            cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

// A u"" literal that survives any source character set: everything outside printable ASCII
// is written as a universal character name.
std::string Literal(const std::string& utf8) {
    std::vector<uint32_t> cps;
    CodePoints(utf8, cps);
    std::ostringstream out;
    out << "u\"";
    for (uint32_t cp : cps) {
        if (cp == '"' || cp == '\\') {
            out << '\\' << static_cast<char>(cp);
        } else if (cp >= 0x20 && cp < 0x7F) {
            out << static_cast<char>(cp);
        } else if (cp == '\n') {
            out << "\\n";
        } else if (cp < 0x10000 && cp >= 0xA0) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04X", static_cast<unsigned>(cp));
            out << buf;
        } else if (cp >= 0x10000) {
            char buf[12];
            std::snprintf(buf, sizeof(buf), "\\U%08X", static_cast<unsigned>(cp));
            out << buf;
        } else {
            // Control characters: a universal character name may not name them.
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\%03o", static_cast<unsigned>(cp));
            out << buf;
        }
    }
    out << '"';
    return out.str();
}

std::string Signature(const Message& m) {
    std::string s = "QString " + m.key + "(";
    for (size_t i = 0; i < m.params.size(); ++i) {
        if (i)
            s += ", ";
        s += m.params[i].isInt ? "qint64 " : "const QString& ";
        s += m.params[i].name;
    }
    return s + ") const";
}

std::string CallArgs(const Message& m) {
    std::string s;
    for (size_t i = 0; i < m.params.size(); ++i) {
        if (i)
            s += ", ";
        s += m.params[i].name;
    }
    return s;
}

// The body of a message with this text: constant pieces joined with the arguments.
std::string Body(const Message& m, const std::vector<Piece>& pieces) {
    if (pieces.empty()) {
        return "return QString();";
    }
    std::string expr;
    for (const Piece& p : pieces) {
        if (!expr.empty())
            expr += " + ";
        if (!p.isParam) {
            expr += "QStringLiteral(" + Literal(p.text) + ")";
            continue;
        }
        bool isInt = false;
        for (const Param& param : m.params) {
            if (param.name == p.text)
                isInt = param.isInt;
        }
        expr += isInt ? "QString::number(" + p.text + ")" : "QString(" + p.text + ")";
    }
    return "return " + expr + ";";
}

// Parameters left out of a text are left unnamed in the definition, so the table compiles
// without unused-parameter warnings.
std::string DefinitionSignature(const std::string& className, const Message& m,
                                const std::vector<Piece>& pieces) {
    std::set<std::string> used;
    for (const Piece& p : pieces) {
        if (p.isParam)
            used.insert(p.text);
    }
    std::string s = "QString " + className + "::" + m.key + "(";
    for (size_t i = 0; i < m.params.size(); ++i) {
        if (i)
            s += ", ";
        s += m.params[i].isInt ? "qint64" : "const QString&";
        if (used.count(m.params[i].name))
            s += " " + m.params[i].name;
    }
    return s + ") const";
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Camel(const std::string& id) {
    // "zh_Hant_TW" -> "ZhHantTw"
    std::string out;
    bool upper = true;
    for (char c : id) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                     : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        upper = false;
    }
    return out;
}

}  // namespace

const std::vector<Locale>& Locales() {
    static const std::vector<Locale> locales = [] {
        std::vector<Locale> list;
        for (const char* id : {"ar", "de", "en", "es", "fr", "it", "ja", "ko", "nl", "pt", "zh",
                               "zh_Hant_HK", "zh_Hant_TW"}) {
            const std::string s(id);
            list.push_back({s, "AppLocalizations" + Camel(s), s.rfind("zh_", 0) == 0 ? "zh" : ""});
        }
        return list;
    }();
    return locales;
}

Output Generate(const Input& input) {
    Output out;
    auto fail = [&out](const std::string& what) { out.errors.push_back(what); };

    // The key list.
    std::vector<Message> messages;
    std::map<std::string, size_t> index;
    for (const auto& [file, fragment] : input.fragments) {
        if (!fragment.is_object()) {
            fail(file + ": not a JSON object");
            continue;
        }
        for (const auto& [key, def] : fragment.items()) {
            const std::string where = file + ": " + key;
            if (index.count(key)) {
                fail(where + ": defined twice");
                continue;
            }
            if (!def.is_object()) {
                fail(where + ": the definition is not an object");
                continue;
            }
            Message m;
            m.key = key;
            for (const auto& [field, value] : def.items()) {
                if (field == "en" && value.is_string()) {
                    m.english = value.get<std::string>();
                    m.hasEnglish = true;
                } else if (field == "sameAs" && value.is_string()) {
                    m.sameAs = value.get<std::string>();
                } else if (field == "fixed" && value.is_string()) {
                    m.fixed = value.get<std::string>();
                    m.hasFixed = true;
                } else if (field == "ownTextIn" && value.is_array()) {
                    for (const auto& l : value) {
                        if (l.is_string())
                            m.ownTextIn.push_back(l.get<std::string>());
                    }
                } else if (field == "params" && value.is_array()) {
                    for (const auto& p : value) {
                        if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) {
                            fail(where + ": a parameter without a name");
                            continue;
                        }
                        Param param;
                        param.name = p["name"].get<std::string>();
                        param.isInt = p.value("type", std::string("text")) == "int";
                        param.mayOmit = p.value("mayOmit", false);
                        m.params.push_back(param);
                    }
                } else if (field != "note") {
                    fail(where + ": unknown or malformed member \"" + field + "\"");
                }
            }
            const int kinds = int(m.hasEnglish) + int(!m.sameAs.empty()) + int(m.hasFixed);
            if (kinds != 1) {
                fail(where + ": needs exactly one of \"en\", \"sameAs\", \"fixed\"");
            }
            index[key] = messages.size();
            messages.push_back(std::move(m));
        }
    }
    for (const Message& m : messages) {
        if (m.sameAs.empty())
            continue;
        auto it = index.find(m.sameAs);
        if (it == index.end()) {
            fail(m.key + ": sameAs names the unknown key " + m.sameAs);
            continue;
        }
        const Message& target = messages[it->second];
        // A chain of shared texts must end at a key with a text of its own.
        std::set<std::string> seen = {m.key};
        for (const Message* link = &target; !link->sameAs.empty();) {
            auto next = index.find(link->sameAs);
            if (next == index.end() || !seen.insert(link->key).second) {
                fail(m.key + ": its shared text never reaches a key with a text of its own");
                break;
            }
            link = &messages[next->second];
        }
        bool sameParams = target.params.size() == m.params.size();
        for (size_t i = 0; sameParams && i < m.params.size(); ++i) {
            sameParams = m.params[i].name == target.params[i].name &&
                         m.params[i].isInt == target.params[i].isInt;
        }
        if (!sameParams) {
            fail(m.key + ": its parameters differ from those of " + m.sameAs);
        }
    }

    auto checkText = [&](const Message& m, const std::string& locale, const std::string& text,
                         std::vector<Piece>& pieces) {
        std::string error;
        std::vector<uint32_t> cps;
        if (!CodePoints(text, cps)) {
            fail(locale + ": " + m.key + ": not UTF-8");
            return;
        }
        if (!Split(text, pieces, error)) {
            fail(locale + ": " + m.key + ": " + error);
            return;
        }
        std::set<std::string> used;
        for (const Piece& p : pieces) {
            if (!p.isParam)
                continue;
            bool known = false;
            for (const Param& param : m.params)
                known = known || param.name == p.text;
            if (!known)
                fail(locale + ": " + m.key + ": unknown placeholder {" + p.text + "}");
            used.insert(p.text);
        }
        for (const Param& param : m.params) {
            if (!param.mayOmit && !used.count(param.name)) {
                fail(locale + ": " + m.key + ": the placeholder {" + param.name + "} is missing");
            }
        }
    };

    // Texts per locale: key -> text. English from the key list, the others from their files.
    std::map<std::string, std::map<std::string, std::string>> texts;
    for (const Message& m : messages) {
        if (m.hasEnglish)
            texts["en"][m.key] = m.english;
    }
    for (const Locale& locale : Locales()) {
        if (locale.id == "en")
            continue;
        auto file = input.translations.find(locale.id);
        if (file == input.translations.end() || !file->second.is_object()) {
            fail(locale.id + ": no translation file");
            continue;
        }
        for (const auto& [key, value] : file->second.items()) {
            auto it = index.find(key);
            if (it == index.end()) {
                fail(locale.id + ": unknown key " + key);
                continue;
            }
            const Message& m = messages[it->second];
            const bool ownText =
                std::find(m.ownTextIn.begin(), m.ownTextIn.end(), locale.id) != m.ownTextIn.end();
            if (m.hasFixed || (!m.sameAs.empty() && !ownText)) {
                fail(locale.id + ": " + key + " shares its text with " +
                     (m.hasFixed ? std::string("every locale") : m.sameAs) +
                     " and must not have one of its own");
                continue;
            }
            std::string text;
            if (value.is_string()) {
                text = value.get<std::string>();
            } else if (value.is_object() && value.contains("untranslated") &&
                       value["untranslated"].is_string()) {
                text = value["untranslated"].get<std::string>();
                out.untranslated.push_back(locale.id + ": " + key);
            } else {
                fail(locale.id + ": " + key +
                     ": the text is neither a string nor marked untranslated");
                continue;
            }
            texts[locale.id][key] = text;
        }
        if (locale.base.empty()) {
            for (const Message& m : messages) {
                const bool ownText = std::find(m.ownTextIn.begin(), m.ownTextIn.end(), locale.id) !=
                                     m.ownTextIn.end();
                if ((m.hasEnglish || ownText) && !texts[locale.id].count(m.key)) {
                    fail(locale.id + ": missing " + m.key);
                }
            }
        }
    }
    if (!out.errors.empty()) {
        return out;
    }

    // The abstract table.
    std::ostringstream h;
    h << "// Generated from app/l10n/messages and app/l10n/translations. Do not edit.\n"
         "#pragma once\n\n#include <QString>\n#include <QtGlobal>\n\nnamespace app {\n\n"
         "// The message table of one locale: one accessor per message key, one operation per\n"
         "// message with placeholders (arguments in a fixed order).\n"
         "class AppLocalizations {\npublic:\n    virtual ~AppLocalizations() = default;\n"
         "    // The locale's identifier, \"en\" or \"zh_Hant_TW\".\n"
         "    virtual QString localeName() const = 0;\n\n";
    for (const Message& m : messages) {
        h << "    virtual " << Signature(m) << " = 0;\n";
    }
    h << "};\n\n}  // namespace app\n";
    out.header = h.str();

    // What each table defines: a text of its own, a forward to the key it shares its text
    // with, or nothing (inherited from the table it derives from).
    enum class Definition { kNone, kText, kForward };
    auto definitionOf = [&](const Locale& locale, const Message& m, std::string& text) {
        const bool derived = !locale.base.empty();
        const auto own = texts[locale.id].find(m.key);
        const bool hasOwn = own != texts[locale.id].end();
        if (hasOwn)
            text = own->second;
        if (m.hasFixed) {
            text = m.fixed;
            return derived ? Definition::kNone : Definition::kText;
        }
        if (!m.sameAs.empty()) {
            if (Contains(m.ownTextIn, locale.id) && hasOwn)
                return Definition::kText;
            // A derived table whose base has a wording of its own follows the shared key.
            if (!derived || Contains(m.ownTextIn, locale.base))
                return Definition::kForward;
            return Definition::kNone;
        }
        if (hasOwn)
            return Definition::kText;
        return Definition::kNone;
    };

    std::ostringstream t;
    t << "// Generated from app/l10n/messages and app/l10n/translations. Do not edit.\n"
         "#pragma once\n\n#include \"l10n/app_localizations.h\"\n\nnamespace app {\n\n";
    for (const Locale& locale : Locales()) {
        const std::string base =
            locale.base.empty() ? "AppLocalizations" : "AppLocalizations" + Camel(locale.base);
        t << "class " << locale.className << " : public " << base << " {\npublic:\n"
          << "    QString localeName() const override;\n";
        std::ostringstream s;
        s << "// Generated from app/l10n/messages and app/l10n/translations. Do not edit.\n"
             "#include \"l10n/app_localizations_tables.h\"\n\nnamespace app {\n\n"
          << "QString " << locale.className << "::localeName() const {\n    return QStringLiteral("
          << Literal(locale.id) << ");\n}\n\n";
        for (const Message& m : messages) {
            std::string text;
            const Definition d = definitionOf(locale, m, text);
            if (d == Definition::kNone)
                continue;
            t << "    " << Signature(m) << " override;\n";
            std::vector<Piece> pieces;
            std::string body;
            if (d == Definition::kForward) {
                for (const Param& p : m.params)
                    pieces.push_back({true, p.name});
                body = "return " + m.sameAs + "(" + CallArgs(m) + ");";
            } else {
                checkText(m, locale.id, text, pieces);
                body = Body(m, pieces);
            }
            s << DefinitionSignature(locale.className, m, pieces) << " {\n    " << body
              << "\n}\n\n";
        }
        t << "};\n\n";
        s << "}  // namespace app\n";
        out.sources["app_localizations_" + locale.id + ".cpp"] = s.str();
    }
    t << "}  // namespace app\n";
    out.tablesHeader = t.str();
    if (!out.errors.empty()) {
        out.sources.clear();
        return out;
    }
    out.keyCount = messages.size();
    return out;
}

}  // namespace l10n
