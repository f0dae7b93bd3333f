/*
 * Turns a pairing payload into the compact JSON text of a QR code and back. Writing picks one of
 * two layouts by isBluetooth(): the token with the Bluetooth marker, or the token with host and
 * port. Reading checks the token first, then the marker, and looks at host and port only if the
 * marker did not settle the matter.
 */
#include "models/sync/sync_pairing_payload.h"

#include <nlohmann/json.hpp>

namespace app {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

QString SyncPairingPayload::toJsonString() const {
    // ordered_json writes members in the order they were added, so the order of the assignments
    // below is the order in the QR text.
    Json out = Json::object();
    out["t"] = token.toStdString();
    if (isBluetooth()) {
        out["m"] = kBluetoothMethod;
    } else {
        out["h"] = host.value_or(QString()).toStdString();
        out["p"] = port.value_or(0);
    }
    return QString::fromStdString(out.dump());
}

std::optional<SyncPairingPayload> SyncPairingPayload::fromJsonString(const QString& text) {
    try {
        // Malformed text throws here, and the catch-all at the end turns that into none.
        const Json in = Json::parse(text.toStdString());
        if (!in.is_object()) {
            return std::nullopt;
        }
        const auto t = in.find("t");
        if (t == in.end() || !t->is_string() || t->get<std::string>().empty()) {
            return std::nullopt;
        }
        SyncPairingPayload payload;
        payload.token = QString::fromStdString(t->get<std::string>());
        if (const auto m = in.find("m"); m != in.end()) {
            if (!m->is_string()) {
                return std::nullopt;
            }
            // Any other text under "m" falls through and is read as a local-network payload. A
            // Bluetooth payload returns before "h" and "p" are looked at, so both stay unset.
            if (m->get<std::string>() == kBluetoothMethod) {
                payload.method = QString::fromLatin1(kBluetoothMethod);
                return payload;
            }
        }
        const auto h = in.find("h");
        const auto p = in.find("p");
        if (h == in.end() || !h->is_string() || h->get<std::string>().empty() || p == in.end() ||
            p->is_null()) {
            return std::nullopt;
        }
        payload.host = QString::fromStdString(h->get<std::string>());
        if (p->is_number_integer()) {
            // A port that does not fit an int is no port.
            const auto wide = p->get<long long>();
            // A missing or null port refuses the whole payload, while an integer out of range
            // keeps it with port 0: 70000 gives 0.
            payload.port = wide >= 0 && wide <= 65535 ? static_cast<int>(wide) : 0;
        } else {
            // Other installations may write the port as its digits.
            bool ok = false;
            const QString digits = p->is_string() ? QString::fromStdString(p->get<std::string>())
                                                  : QString::fromStdString(p->dump());
            const int value = digits.toInt(&ok, 10);
            payload.port = ok ? value : 0;
        }
        return payload;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace app
