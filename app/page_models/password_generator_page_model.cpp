/*
 * Turns the chosen length and character sets into a password and copies that password, or a
 * selected part of it, to the clipboard. The setters only store a value and emit changed() when it
 * differs; both constructors and the generate button go through generatePassword(), which replaces
 * the password kept before. Strength is worked out on each request from the current settings and
 * whether a password exists, so no stored rating has to be kept in step. Copying is a coroutine
 * whose outcome, failure included, goes back to the caller.
 */
#include "page_models/password_generator_page_model.h"

#include <QPointer>
#include <algorithm>

#include "l10n/app_localizations.h"
#include "services/clipboard_service.h"
#include "utils/status_colors.h"

namespace app {

namespace {

using Kind = GeneratorOutcome::Kind;

bool AnySet(const PasswordGeneratorOptions& options) {
    return options.includeUppercase || options.includeLowercase || options.includeNumbers ||
           options.includeSymbols;
}

}  // namespace

PasswordGeneratorPageModel::PasswordGeneratorPageModel(QObject* parent) : QObject(parent) {
    // The outcome is dropped and changed() reaches nobody yet, as no one can connect before the
    // constructor ends; a page reads the first password through password().
    generatePassword();
}

PasswordGeneratorPageModel::PasswordGeneratorPageModel(RandomSource::Fill random, QObject* parent)
    : QObject(parent), random_(std::move(random)) {
    generatePassword();
}

void PasswordGeneratorPageModel::setLength(int length) {
    // Clamped before the comparison, so a value beyond the end emits nothing once the limit is
    // reached: at 32, a request for 40 is no change.
    const int clamped = std::clamp(length, kMinLength, kMaxLength);
    if (clamped == length_) {
        return;
    }
    length_ = clamped;
    emit changed();
}

// The pointer to member lets the four setters share one compare, store and emit.
void PasswordGeneratorPageModel::setOption(bool PasswordGeneratorOptions::*option, bool on) {
    if (options_.*option == on) {
        return;
    }
    options_.*option = on;
    emit changed();
}

void PasswordGeneratorPageModel::setUppercase(bool on) {
    setOption(&PasswordGeneratorOptions::includeUppercase, on);
}
void PasswordGeneratorPageModel::setLowercase(bool on) {
    setOption(&PasswordGeneratorOptions::includeLowercase, on);
}
void PasswordGeneratorPageModel::setNumbers(bool on) {
    setOption(&PasswordGeneratorOptions::includeNumbers, on);
}
void PasswordGeneratorPageModel::setSymbols(bool on) {
    setOption(&PasswordGeneratorOptions::includeSymbols, on);
}

GeneratorOutcome PasswordGeneratorPageModel::generatePassword() {
    GeneratorOutcome outcome;
    if (AnySet(options_)) {
        password_ = PasswordGenerator::generate(length_, options_, &random_);
    } else {
        // Dropping the old password makes hasPassword() false, so the strength falls to weak and
        // copyPassword() has nothing to copy.
        password_ = SecretBuffer();
        outcome.kind = Kind::kSelectCharacterType;
    }
    // Emitted in both cases, since the password shown has changed even when it became empty.
    emit changed();
    return outcome;
}

QCoro::Task<GeneratorOutcome> PasswordGeneratorPageModel::copyPassword() {
    if (password_.empty()) {
        co_return GeneratorOutcome{};
    }
    co_return co_await copyText(password());
}

// The text is taken by value so that it lives in the coroutine across the wait. No member is
// touched afterwards.
QCoro::Task<GeneratorOutcome> PasswordGeneratorPageModel::copyText(QString text) {
    if (text.isEmpty()) {
        co_return GeneratorOutcome{};
    }
    GeneratorOutcome outcome;
    try {
        const bool clears = co_await ClipboardService::copySecret(text);
        outcome.kind = clears ? Kind::kCopiedAutoClear : Kind::kCopied;
    } catch (const std::exception& e) {
        outcome.kind = Kind::kCopyFailed;
        outcome.text = QString::fromUtf8(e.what());
    }
    // Reached after a caught failure too, because the handler only fills in the outcome.
    text.fill(QChar(0));
    co_return outcome;
}

PasswordStrength PasswordGeneratorPageModel::strength() const {
    return strengthFor(length_, options_, hasPassword());
}

PasswordStrength PasswordGeneratorPageModel::strengthFor(int length,
                                                         const PasswordGeneratorOptions& options,
                                                         bool hasPassword) {
    if (!hasPassword) {
        return PasswordStrength::kWeak;
    }
    // Length 16 with every set on gives 2+1+1+1 = 5, strong; length 12 with lower-case and numbers
    // gives 2+0+1 = 3, medium, as one letter case alone earns nothing.
    int points = length >= 12 ? 2 : length >= 8 ? 1 : 0;
    points += options.includeUppercase && options.includeLowercase ? 1 : 0;
    points += options.includeNumbers ? 1 : 0;
    points += options.includeSymbols ? 1 : 0;
    if (points < 3) {
        return PasswordStrength::kWeak;
    }
    return points < 5 ? PasswordStrength::kMedium : PasswordStrength::kStrong;
}

PasswordStrengthLook PasswordGeneratorPageModel::look(PasswordStrength strength) {
    switch (strength) {
        case PasswordStrength::kWeak:
            return {&AppLocalizations::strengthWeak, status_colors::kRed, 2};
        case PasswordStrength::kMedium:
            return {&AppLocalizations::strengthMedium, status_colors::kOrange, 3};
        case PasswordStrength::kStrong:
            return {&AppLocalizations::strengthStrong, status_colors::kGreen, 5};
    }
    // Only a value outside the enum gets here; its label is null and must not be called.
    return {};
}

}  // namespace app
