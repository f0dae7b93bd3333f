// l10n_gen --messages DIR --translations DIR --out DIR [--list-untranslated]
//          [--fail-on-untranslated]
// Reads the message data and writes the C++ message tables; exits 1 and names every fault
// when the data would give a wrong table.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "l10n_generator.h"

namespace fs = std::filesystem;

namespace {

// Exceptions are switched off in the parse call, so malformed text comes back as a discarded value
// and is reported with its path. After a false return only the error text is of use; both callers
// stop there.
bool ReadJson(const fs::path& path, nlohmann::ordered_json& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": cannot be read";
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    out = nlohmann::ordered_json::parse(buffer.str(), nullptr, false);
    if (out.is_discarded()) {
        error = path.string() + ": not valid JSON";
        return false;
    }
    return true;
}

// Writes only when the content changed, so an unchanged table is not compiled again.
bool WriteIfChanged(const fs::path& path, const std::string& content) {
    // Both streams are binary, so the comparison sees the exact bytes, without line-end
    // translation. A file that does not exist yet fails to open and goes straight on to the write.
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::stringstream old;
        old << in.rdbuf();
        if (old.str() == content) {
            return true;
        }
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out);
}

}  // namespace

// Exit codes: 0 for success, 1 for faulty data or a failed write, 2 for a wrong command line.
int main(int argc, char** argv) {
    fs::path messagesDir, translationsDir, outDir;
    bool listUntranslated = false;
    bool failOnUntranslated = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value matches only when another argument follows. With --out as
        // the last word, the chain falls through to the unknown-argument branch and ends with 2.
        if (arg == "--messages" && i + 1 < argc) {
            messagesDir = argv[++i];
        } else if (arg == "--translations" && i + 1 < argc) {
            translationsDir = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            outDir = argv[++i];
        } else if (arg == "--list-untranslated") {
            listUntranslated = true;
        } else if (arg == "--fail-on-untranslated") {
            failOnUntranslated = true;
        } else {
            std::cerr << "l10n_gen: unknown argument " << arg << "\n";
            return 2;
        }
    }
    // The output folder may be left out: the data is then checked and nothing is written.
    if (messagesDir.empty() || translationsDir.empty()) {
        std::cerr << "usage: l10n_gen --messages DIR --translations DIR [--out DIR] "
                     "[--list-untranslated]\n";
        return 2;
    }

    l10n::Input input;
    std::string error;
    std::vector<fs::path> fragments;
    for (const auto& entry : fs::directory_iterator(messagesDir)) {
        if (entry.path().extension() == ".json")
            fragments.push_back(entry.path());
    }
    // A directory iterator promises no order, while the generator takes the fragments in order.
    // Sorting by path makes the order the same on every machine.
    std::sort(fragments.begin(), fragments.end());
    for (const fs::path& path : fragments) {
        nlohmann::ordered_json json;
        if (!ReadJson(path, json, error)) {
            std::cerr << "l10n_gen: " << error << "\n";
            return 1;
        }
        // Only the file name goes along as the fragment's label, without the folder it was read
        // from.
        input.fragments.emplace_back(path.filename().string(), std::move(json));
    }
    // The locale list decides which files are read, so each locale but English must have one:
    // zh_Hant_TW needs zh_Hant_TW.json. A file for an unlisted locale is not looked at.
    for (const l10n::Locale& locale : l10n::Locales()) {
        if (locale.id == "en")
            continue;
        const fs::path path = translationsDir / (locale.id + ".json");
        nlohmann::ordered_json json;
        if (!ReadJson(path, json, error)) {
            std::cerr << "l10n_gen: " << error << "\n";
            return 1;
        }
        input.translations[locale.id] = std::move(json);
    }

    const l10n::Output output = l10n::Generate(input);
    // Unlike a read error, which stops the run at once, the generator's errors are all printed
    // before the exit.
    for (const std::string& e : output.errors) {
        std::cerr << "l10n_gen: " << e << "\n";
    }
    if (!output.errors.empty()) {
        return 1;
    }
    if (listUntranslated) {
        for (const std::string& u : output.untranslated)
            std::cout << u << "\n";
        std::cout << output.untranslated.size() << " messages marked untranslated\n";
    }
    // Comes after the listing, so both options together still print the list, and before the
    // writing, so a refused run leaves the old tables untouched.
    if (failOnUntranslated && !output.untranslated.empty()) {
        std::cerr << "l10n_gen: " << output.untranslated.size()
                  << " messages are still marked untranslated\n";
        return 1;
    }
    if (outDir.empty()) {
        return 0;
    }
    fs::create_directories(outDir / "l10n");
    // The first failed write stops the ones after it, here and in the loop below; files already
    // written stay in place.
    bool ok = WriteIfChanged(outDir / "l10n" / "app_localizations.h", output.header) &&
              WriteIfChanged(outDir / "l10n" / "app_localizations_tables.h", output.tablesHeader);
    for (const auto& [name, content] : output.sources) {
        ok = ok && WriteIfChanged(outDir / "l10n" / name, content);
    }
    if (!ok) {
        std::cerr << "l10n_gen: the tables could not be written to " << outDir << "\n";
        return 1;
    }
    return 0;
}
