// Turns the message data (the key list with the English texts, one translation file per
// locale) into the C++ message tables, and refuses data that would give a wrong table.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace l10n {

struct Param {
    std::string name;
    bool isInt = false;
    bool mayOmit = false;  // a locale's text may leave it out
};

struct Message {
    std::string key;
    std::vector<Param> params;
    std::string english;                 // empty for sameAs and fixed keys
    std::string sameAs;                  // text equal to this key's in every locale ...
    std::vector<std::string> ownTextIn;  // ... but these
    std::string fixed;                   // one text in every locale
    bool hasEnglish = false;
    bool hasFixed = false;
};

struct Locale {
    std::string id;         // "en", "zh_Hant_TW"
    std::string className;  // "AppLocalizationsZhHantTw"
    std::string base;       // id of the table it derives from, or empty
};

// The 13 tables, in the order of the supported locales.
const std::vector<Locale>& Locales();

struct Input {
    // Fragments of the key list, in order: each a JSON object key -> definition.
    std::vector<std::pair<std::string, nlohmann::ordered_json>> fragments;
    // Translation files by locale id (every locale but "en").
    std::map<std::string, nlohmann::ordered_json> translations;
};

struct Output {
    std::vector<std::string> errors;
    std::vector<std::string> untranslated;       // "de: vaultTitle"
    std::string header;                          // app_localizations.h
    std::string tablesHeader;                    // app_localizations_tables.h
    std::map<std::string, std::string> sources;  // file name -> content, one per locale
    size_t keyCount = 0;
};

Output Generate(const Input& input);

}  // namespace l10n
