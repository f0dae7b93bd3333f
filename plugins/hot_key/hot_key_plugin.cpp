/*
 * Grabs the P key with chosen modifiers on the X root window when asked over a method channel, and
 * reports presses back on the same channel. Registration puts a handler on the messenger; it
 * decodes each message and passes it to a shared HotKeys object. A register call is checked,
 * turned into a keycode and a set of modifier masks, grabbed, and remembered in grabs_. The native
 * event filter compares later key presses with that list, so a grab and its entry have to come and
 * go together. Lookups in the keyboard and modifier maps are made at grab time, not per press.
 */
#include "hot_key/hot_key_plugin.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "channels/hot_key.h"
#include "engine/method_channel.h"

namespace {

namespace hk = channels::hot_key;
using engine::EncodableMap;
using engine::EncodableValue;

// Keysyms of Latin letters equal their character codes, so these are lower and upper case P.
constexpr uint32_t kKeysymP = 0x0070;
constexpr uint32_t kKeysymUpperP = 0x0050;
constexpr uint32_t kKeysymNumLock = 0xff7f;
// The modifiers a press is compared on; the lock keys are left out, so CapsLock or NumLock
// being on does not hide the hot key.
constexpr uint16_t kRelevantModifiers =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

// Null without an application object or when Qt does not run on X11; callers take that as having
// no global keys. Qt owns the connection, so it must not be closed here.
xcb_connection_t* Connection() {
    auto* native = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return native ? native->connection() : nullptr;
}

// The root of the first screen. Grab and ungrab both ask here, so they name the same window.
xcb_window_t Root(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The keycodes that carry one of the keysyms in the current keyboard map.
std::vector<xcb_keycode_t> KeycodesFor(xcb_connection_t* c, std::initializer_list<uint32_t> syms) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Both ends are inclusive, hence the 1: keycodes 8 to 255 make 248, which still fits the
    // uint8_t of the request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // Waits for the server's answer. An error is dropped and shows up as a null reply, which gives
    // an empty list.
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    std::vector<xcb_keycode_t> found;
    if (!reply) {
        return found;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int per = reply->keysyms_per_keycode;
    // The reply is one flat table with `per` keysyms for each keycode. With a minimum of 8 and 7
    // keysyms each, keycode 33 is i = 25 and its row starts at 175.
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < per; ++j) {
            const uint32_t sym = keysyms[i * per + j];
            if (std::find(syms.begin(), syms.end(), sym) != syms.end()) {
                found.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + i));
                // One match is enough; going on would list a key twice when it carries both p and
                // P.
                break;
            }
        }
    }
    // xcb allocates replies with malloc, so they go back through free, and the keysyms pointer
    // dies with the reply.
    std::free(reply);
    return found;
}

// The modifier bit NumLock sets on this keyboard (usually Mod2); 0 when it has none.
uint16_t NumLockMask(xcb_connection_t* c) {
    const std::vector<xcb_keycode_t> numLock = KeycodesFor(c, {kKeysymNumLock});
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!reply) {
        return 0;
    }
    uint16_t mask = 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int per = reply->keycodes_per_modifier;
    // The rows stand in the order of the modifier bits: Shift, Lock, Control, Mod1 to Mod5. A
    // match in row 4 is Mod2 and gives 1 << 4 = 16. The outer condition stops at the first row
    // found.
    for (int mod = 0; mod < 8 && !mask; ++mod) {
        for (int k = 0; k < per; ++k) {
            const xcb_keycode_t code = codes[mod * per + k];
            // Unused slots in a row hold keycode 0 and must not be compared.
            if (code && std::find(numLock.begin(), numLock.end(), code) != numLock.end()) {
                mask = static_cast<uint16_t>(1u << mod);
                break;
            }
        }
    }
    std::free(reply);
    return mask;
}

// One registered key. `modifiers` is what a press is compared with; `variants` holds just the lock
// bits, so the mask sent to the server is always the two combined.
struct Grab {
    std::string identifier;
    xcb_keycode_t keycode;
    uint16_t modifiers;
    std::vector<uint16_t> variants;  // the modifier sets actually grabbed
};

class HotKeys : public QAbstractNativeEventFilter {
public:
    // Needs a living application object, which registration checks first. The messenger is not
    // owned and has to outlive this object.
    explicit HotKeys(engine::BinaryMessenger* messenger) : messenger_(messenger) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // The filter goes first, so no press is looked up while the grabs are released. If the
    // application is already gone, Connection() is null and only the list is cleared.
    ~HotKeys() override {
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->removeNativeEventFilter(this);
        }
        UnregisterAll();
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        // The message is an xcb event only under this type name; other platforms pass other
        // structures, so the cast below depends on this test.
        if (type != "xcb_generic_event_t" || grabs_.empty()) {
            return false;
        }
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit marks an event that came through SendEvent; it is masked off to compare the
        // bare event code.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS) {
            return false;
        }
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        for (const Grab& grab : grabs_) {
            // Ctrl+Alt is 4 | 8 = 12. With NumLock on Mod2 the state is 28, and masking brings it
            // back to 12. Shift is kept by the mask, so Ctrl+Alt+Shift+P does not match.
            if (press->detail == grab.keycode &&
                (press->state & kRelevantModifiers) == grab.modifiers) {
                engine::MethodChannel(messenger_, hk::kName)
                    .InvokeMethod(hk::kOnKeyDown,
                                  EncodableValue(EncodableMap{{EncodableValue(hk::kIdentifier),
                                                               EncodableValue(grab.identifier)}}));
                // Ends Qt's handling of this event and leaves the loop, so one press is reported
                // once.
                return true;
            }
        }
        return false;
    }

    void Handle(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        if (call.method == hk::kUnregisterAll) {
            UnregisterAll();
            result->Success();
            return;
        }
        if (call.method != hk::kRegister) {
            result->NotImplemented();
            return;
        }
        const auto* map = call.arguments.getIf<EncodableMap>();
        // A missing map, a missing key and a value that is not text all give an empty string,
        // which the check below rejects.
        const auto text = [map](const char* key) -> std::string {
            if (!map) {
                return {};
            }
            const auto it = map->find(EncodableValue(key));
            const std::string* value = it == map->end() ? nullptr : it->second.getIf<std::string>();
            return value ? *value : std::string();
        };
        const std::string identifier = text(hk::kIdentifier);
        uint16_t modifiers = 0;
        bool known = map && text(hk::kKey) == hk::kKeyP && !identifier.empty();
        if (map) {
            const auto it = map->find(EncodableValue(hk::kModifiers));
            const auto* list =
                it == map->end() ? nullptr : it->second.getIf<engine::EncodableList>();
            // Control and alt add up to 12; any other entry, or one that is not text, spoils the
            // whole call. Without a list the modifiers stay 0.
            for (const EncodableValue& m : list ? *list : engine::EncodableList()) {
                const std::string* name = m.getIf<std::string>();
                if (name && *name == hk::kModifierControl) {
                    modifiers |= XCB_MOD_MASK_CONTROL;
                } else if (name && *name == hk::kModifierAlt) {
                    modifiers |= XCB_MOD_MASK_1;
                } else {
                    known = false;
                }
            }
        }
        if (!known) {
            result->Error(hk::kErrorBadArguments,
                          "The hot key needs an identifier and a known key");
            return;
        }
        // Asked after the arguments are checked, so a malformed call gets the same error on every
        // desktop.
        xcb_connection_t* c = Connection();
        if (!c) {
            result->Error(hk::kErrorNotSupported, "Global keys need an X11 desktop");
            return;
        }
        const char* code = hk::kErrorGrabFailed;
        std::string refused;
        if (!GrabKey(c, identifier, modifiers, &code, &refused)) {
            result->Error(code, refused);
            return;
        }
        result->Success();
    }

    bool GrabKey(xcb_connection_t* c, const std::string& identifier, uint16_t modifiers,
                 const char** code, std::string* refused) {
        *code = hk::kErrorGrabFailed;
        // Both cases are looked up, since a layout may list either one for the key. The first
        // keycode found is the one grabbed.
        const std::vector<xcb_keycode_t> codes = KeycodesFor(c, {kKeysymP, kKeysymUpperP});
        if (codes.empty()) {
            *refused = "The keyboard has no P key";
            return false;
        }
        const uint16_t numLock = NumLockMask(c);
        // X matches a grab on the exact modifier state, so each mix of the lock keys needs its own
        // grab. With NumLock on 16 the variants are 0, 2, 16 and 18; for Ctrl+Alt the masks sent
        // are 12, 14, 28 and 30.
        std::vector<uint16_t> variants = {0, XCB_MOD_MASK_LOCK};
        if (numLock) {
            variants.push_back(numLock);
            variants.push_back(static_cast<uint16_t>(numLock | XCB_MOD_MASK_LOCK));
        }
        Grab grab{identifier, codes.front(), modifiers, {}};
        const xcb_window_t root = Root(c);
        for (const uint16_t variant : variants) {
            // The checked form keeps an error for xcb_request_check instead of sending it to the
            // event queue, so the outcome is known before the next variant is tried.
            const xcb_void_cookie_t cookie =
                xcb_grab_key_checked(c, 1, root, static_cast<uint16_t>(modifiers | variant),
                                     grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                // BadAccess: another program holds this combination.
                const bool taken = error->error_code == XCB_ACCESS;
                std::free(error);
                // Rolls back a partial grab: `variants` lists just those that succeeded, so a
                // refusal of the third releases the first two.
                Ungrab(c, grab);
                *code = taken ? hk::kErrorKeyTaken : hk::kErrorGrabFailed;
                *refused = taken ? "Ctrl+Alt+P is already taken by another program"
                                 : "The desktop refused to give Ctrl+Alt+P to this program";
                return false;
            }
            grab.variants.push_back(variant);
        }
        xcb_flush(c);
        // Stored once every variant is held, so the event filter does not see a half-made grab.
        grabs_.push_back(std::move(grab));
        return true;
    }

    static void Ungrab(xcb_connection_t* c, const Grab& grab) {
        for (const uint16_t variant : grab.variants) {
            xcb_ungrab_key(c, grab.keycode, Root(c),
                           static_cast<uint16_t>(grab.modifiers | variant));
        }
        // xcb buffers requests; without the flush the keys could stay taken until something else
        // is sent.
        xcb_flush(c);
    }

    // The list is emptied even without a connection, and calling this with nothing grabbed does no
    // harm.
    void UnregisterAll() {
        if (xcb_connection_t* c = Connection()) {
            for (const Grab& grab : grabs_) {
                Ungrab(c, grab);
            }
        }
        grabs_.clear();
    }

    engine::BinaryMessenger* messenger_;
    std::vector<Grab> grabs_;
};

}  // namespace

void HotKeyPluginRegister(engine::PluginRegistrar* registrar) {
    if (!registrar || !registrar->messenger() || !QCoreApplication::instance()) {
        return;
    }
    // Installed on the messenger itself, which then owns the grabs: they go with the engine.
    auto keys = std::make_shared<HotKeys>(registrar->messenger());
    // The handler must be copyable, so it shares HotKeys through a shared_ptr; when its last copy
    // goes, the destructor releases the keys.
    registrar->messenger()->SetMessageHandler(
        hk::kName, [keys](const uint8_t* data, size_t size, engine::BinaryReply reply) {
            auto result = std::make_unique<engine::MethodResult>(std::move(reply));
            auto call = engine::StandardMethodCodec::DecodeMethodCall(data, size);
            // `result` already owns the reply here, so a message that cannot be decoded is still
            // answered.
            if (!call) {
                result->NotImplemented();
                return;
            }
            keys->Handle(*call, std::move(result));
        });
}
