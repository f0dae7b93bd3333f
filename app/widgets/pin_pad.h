// The parts the PIN screens share: the round keypad keys, the keypad, the row of six dots with
// its shake, and the rule for which key events count as a digit.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>
#include <vector>

class QKeyEvent;

namespace app {

// The digit a key press types: exactly one character "0" to "9", from the main row or the
// numeric keypad alike. Anything else (other scripts' digits, several characters at once, a
// shortcut such as Ctrl+V, a repeat of a held key) types nothing.
std::optional<QChar> pinDigitOf(const QKeyEvent* event);

// One round key: a digit or the backspace icon. Takes the focus by Tab and shows it with a
// ring; Space, Enter and Return press it.
class PinKey : public QAbstractButton {
    Q_OBJECT
public:
    // `digit` null: the backspace key.
    PinKey(QChar digit, QWidget* parent = nullptr);

    QChar digit() const { return digit_; }
    void setDiameter(int diameter);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QChar digit_;
    int diameter_ = 72;
};

// "1" to "9" in three rows, then an empty place, "0" and backspace.
class PinKeypad : public QWidget {
    Q_OBJECT
public:
    explicit PinKeypad(QWidget* parent = nullptr, int keyDiameter = 72, int spacing = 20);

    // In typing order "1".."9", "0", then backspace.
    const std::vector<PinKey*>& keys() const { return keys_; }
    PinKey* key(QChar digit) const;
    PinKey* backspaceKey() const { return keys_.back(); }
    void setKeyDiameter(int diameter);
    int keyDiameter() const { return diameter_; }
    // The keypad's size for a key diameter (keys and gaps).
    static QSize sizeFor(int keyDiameter, int spacing);
    // Sets the accessible name and tooltip of backspace.
    void setBackspaceName(const QString& name);

signals:
    void digitPressed(QChar digit);
    void backspacePressed();

private:
    std::vector<PinKey*> keys_;
    int diameter_;
    int spacing_;
};

// Six dots, the first `filled` in the accent, the others outlined in grey; the row shakes
// sideways by up to 10 pixels after a wrong entry. Its accessible name says how many digits
// are in.
class PinDots : public QWidget {
    Q_OBJECT
public:
    explicit PinDots(QWidget* parent = nullptr, int dotDiameter = 16, int spacing = 16);

    int filled() const { return filled_; }
    void setFilled(int filled);
    // Forward once over 500 ms along an elastic-in curve, then back to the start.
    void shake();
    // The animation, for tests to drive in their own time.
    QVariantAnimation* shakeAnimation() { return &shake_; }
    // The current sideways offset in pixels.
    qreal shakeOffset() const { return offset_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int filled_ = 0;
    int dot_;
    int spacing_;
    qreal offset_ = 0;
    QVariantAnimation shake_;
};

}  // namespace app
