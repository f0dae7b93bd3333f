// The transfer envelope's reader: a pure function of the text, apart from the merge that uses it,
// so the fuzz build links it with nothing but the vault records.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/merge_password_service.h"

namespace app {

namespace {

using nlohmann::ordered_json;

// Thrown from the parser's callback to stop at the first text that is too deep or repeats a
// member name.
struct Rejected {};

// Strict JSON: nothing beyond RFC 8259, valid UTF-8, no repeated member names, bounded depth.
std::optional<ordered_json> ParseStrict(std::string_view text) {
    if (text.size() > MergePasswordService::kMaxInputBytes) {
        return std::nullopt;
    }
    // One set of member names per open object; arrays hold none.
    std::vector<std::optional<std::set<std::string>>> open;
    const ordered_json::parser_callback_t check =
        [&open](int depth, ordered_json::parse_event_t event, ordered_json& parsed) {
            using Event = ordered_json::parse_event_t;
            switch (event) {
                case Event::object_start:
                case Event::array_start:
                    if (depth >= MergePasswordService::kMaxDepth) {
                        throw Rejected{};
                    }
                    open.emplace_back(event == Event::object_start
                                          ? std::optional<std::set<std::string>>(std::in_place)
                                          : std::nullopt);
                    break;
                case Event::object_end:
                case Event::array_end:
                    if (!open.empty()) {
                        open.pop_back();
                    }
                    break;
                case Event::key:
                    if (!open.empty() && open.back() &&
                        !open.back()->insert(parsed.get<std::string>()).second) {
                        throw Rejected{};
                    }
                    break;
                case Event::value:
                    break;
            }
            return true;
        };
    try {
        return ordered_json::parse(text.begin(), text.end(), check);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<ordered_json> MergePasswordService::parseStrict(std::string_view text) {
    return ParseStrict(text);
}

IncomingTransfer MergePasswordService::readEnvelope(std::string_view text) {
    IncomingTransfer result;
    const std::optional<ordered_json> root = ParseStrict(text);
    if (!root || !root->is_object()) {
        result.fault = IncomingTransfer::Fault::kInvalidJson;
        return result;
    }
    const ordered_json* data = &*root;
    if (root->contains("app") && root->contains("data")) {
        const ordered_json& appMember = root->at("app");
        if (!appMember.is_object() && !appMember.is_null()) {
            result.fault = IncomingTransfer::Fault::kInvalidStructure;
            return result;
        }
        data = &root->at("data");
        if (!data->is_object()) {
            result.fault = IncomingTransfer::Fault::kInvalidStructure;
            return result;
        }
        if (appMember.is_object() && appMember.contains("fingerprint")) {
            const ordered_json& fingerprint = appMember.at("fingerprint");
            if (fingerprint.is_string()) {
                if (!fingerprint.get_ref<const std::string&>().empty()) {
                    result.fingerprint =
                        QString::fromStdString(fingerprint.get_ref<const std::string&>());
                }
            } else if (!fingerprint.is_null()) {
                result.fault = IncomingTransfer::Fault::kInvalidStructure;
                return result;
            }
        }
        const auto totp = root->find("totp");
        if (totp != root->end() && totp->is_array() && !totp->empty()) {
            result.totp = *totp;
        }
    }
    for (const auto& [name, list] : data->items()) {
        if (!list.is_array()) {
            result.dataFault = QString::fromLatin1(kDecryptionFailed);
            return result;
        }
        result.data.categories.push_back(VaultCategory{name, {}});
        std::vector<VaultEntry>& entries = result.data.categories.back().entries;
        for (const ordered_json& element : list) {
            if (!element.is_object()) {
                result.dataFault = QString::fromLatin1(kDecryptionFailed);
                return result;
            }
            VaultEntry entry;
            for (const auto& [key, value] : element.items()) {
                if (!value.is_string()) {
                    result.dataFault = QString::fromLatin1(kInvalidStructure);
                    return result;
                }
                entry.fields.emplace_back(key, value.get<std::string>());
            }
            entries.push_back(std::move(entry));
        }
    }
    return result;
}

}  // namespace app
