// The generator tab's state and operations, without widgets: the length and the four character
// sets the user picked, the password made last, and the strength shown for the settings. Nothing
// of it is stored: it lives as long as the page.
//
// The strength describes the settings, not the password text: moving the slider or flipping a
// set changes it at once, before a new password is made (only the generate button makes one).
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <cstdint>

#include "utils/password_generator.h"
#include "utils/random_source.h"
#include "utils/secure_bytes.h"

namespace app {

enum class PasswordStrength { kWeak, kMedium, kStrong };

class AppLocalizations;

// How the strength is shown: its label, its colour (0xAARRGGBB, status_colors) and how many of
// the five segments take that colour.
struct PasswordStrengthLook {
    QString (AppLocalizations::*label)() const = nullptr;
    uint32_t color = 0;
    int segments = 0;
};

// What an operation came to; the page shows the message named beside each kind.
struct GeneratorOutcome {
    enum class Kind {
        kDone,                 // nothing to show
        kSelectCharacterType,  // generatorSelectCharacterType, 2 seconds
        kCopiedAutoClear,      // passwordCopiedAutoClear, 2 seconds
        kCopied,               // passwordCopied, 2 seconds
        kCopyFailed,           // genericError(text)
    };
    Kind kind = Kind::kDone;
    QString text;
};

class PasswordGeneratorPageModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinLength = 4;
    static constexpr int kMaxLength = 32;
    static constexpr int kDefaultLength = 16;
    static constexpr int kSegments = 5;

    // Makes the first password at once, from the default settings.
    explicit PasswordGeneratorPageModel(QObject* parent = nullptr);
    // `random` serves every password of this model.
    explicit PasswordGeneratorPageModel(RandomSource::Fill random, QObject* parent = nullptr);

    int length() const { return length_; }
    const PasswordGeneratorOptions& options() const { return options_; }
    // The password made last; empty before the first and after a generation without any set.
    QString password() const { return SecureBytes::toUtf8(password_); }
    bool hasPassword() const { return !password_.empty(); }

    // Only change the setting (the length is kept within 4..32); no new password is made.
    void setLength(int length);
    void setUppercase(bool on);
    void setLowercase(bool on);
    void setNumbers(bool on);
    void setSymbols(bool on);

    // The generate button: a new password from the settings, or, with every set off, the empty
    // password and kSelectCharacterType.
    GeneratorOutcome generatePassword();
    // The password to the clipboard through the clipboard service; kDone when there is none.
    QCoro::Task<GeneratorOutcome> copyPassword();
    // Part of the password the user selected in its box, copied the same way.
    QCoro::Task<GeneratorOutcome> copyText(QString text);

    PasswordStrength strength() const;
    // Points: 2 for a length of 12 or more, 1 for 8 to 11; 1 when upper- and lower-case are both
    // on; 1 for numbers; 1 for symbols. Under 3 is weak, 3 or 4 medium, 5 strong; no password is
    // weak whatever the settings.
    static PasswordStrength strengthFor(int length, const PasswordGeneratorOptions& options,
                                        bool hasPassword);
    static PasswordStrengthLook look(PasswordStrength strength);

signals:
    void changed();

private:
    void setOption(bool PasswordGeneratorOptions::*option, bool on);

    int length_ = kDefaultLength;
    PasswordGeneratorOptions options_;
    RandomSource random_;
    SecretBuffer password_;
};

}  // namespace app
