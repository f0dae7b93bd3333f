// The envelope every reply of the account server comes in: a payload, a numeric status and a
// message. The account client decodes each reply into one, handing over the reader of its payload.
#pragma once

#include <QString>
#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace app {

// A reply whose envelope does not have the expected shape. Errors raised by a payload reader are
// not wrapped in this; they reach the caller as the reader threw them.
class ResponseFormatError : public std::runtime_error {
public:
    explicit ResponseFormatError(const std::string& what) : std::runtime_error(what) {}
};

namespace detail {

// The envelope members that do not depend on the payload type; they throw ResponseFormatError.
void requireObject(const nlohmann::ordered_json& json);
std::int64_t readStatus(const nlohmann::ordered_json& json);
QString readMessage(const nlohmann::ordered_json& json);

}  // namespace detail

// A function from the JSON value of "data" to the payload type T.
template <typename F, typename T>
concept PayloadReader = std::is_invocable_r_v<T, F&, const nlohmann::ordered_json&>;

template <typename T>
struct BaseResponse {
    static constexpr std::int64_t kOk = 200;

    // None when the reply had no "data" member or held null there.
    std::optional<T> data;
    std::int64_t status = 0;
    // The empty text when the reply had none.
    QString message;

    bool isNotOk() const { return status != kOk; }

    // Decodes one reply. `reader` turns the JSON value of "data" into T and is only called for a
    // payload that is present and not null. Nothing is caught here: a reply without an integer
    // status, with a message that is not a text, or a payload the reader rejects throws, and the
    // account client decides what its caller sees.
    template <PayloadReader<T> Reader>
    static BaseResponse fromJson(const nlohmann::ordered_json& json, Reader&& reader) {
        detail::requireObject(json);
        BaseResponse response;
        // Members are read in the envelope's own order: payload, status, message.
        const auto payload = json.find("data");
        if (payload != json.end() && !payload->is_null()) {
            response.data.emplace(reader(*payload));
        }
        response.status = detail::readStatus(json);
        response.message = detail::readMessage(json);
        return response;
    }

    // Members in the order "data", "status", "message"; "data" is always written, as null when
    // there is no payload.
    template <std::invocable<const T&> Writer>
    nlohmann::ordered_json toJson(Writer&& writer) const {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        json["data"] =
            data ? nlohmann::ordered_json(writer(*data)) : nlohmann::ordered_json(nullptr);
        json["status"] = status;
        json["message"] = message.toStdString();
        return json;
    }
};

}  // namespace app
