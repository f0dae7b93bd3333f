// The controls the sign-in forms are made of: the e-mail and password fields, the two-tab
// selector, the divider with a word, and the social sign-in button with its painted Google mark.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace app {

// The label "Email" above a filled, borderless field with a sample address as its hint.
class EmailField : public QWidget {
    Q_OBJECT
public:
    explicit EmailField(QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    QLabel* label_;
    QLineEdit* edit_;
};

// A label above a filled field that hides what is typed until its eye button shows it. The
// label "Password" is shown as the localized passwordLabel; any other label as it is. While the
// text is shown, a selection of it is never left as the X11 PRIMARY selection.
class PasswordField : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kPasswordLabel = "Password";

    explicit PasswordField(QString label, QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    QToolButton* toggle() const { return toggle_; }
    bool isHidden() const { return hidden_; }
    // Replaces the text and drops the old one with its undo history.
    void clearSecret();
    QString shownLabel() const;
    void setLabel(const QString& label);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void applyHidden();
    void dropPrimary();

    QString label_;
    bool hidden_ = true;
    QLabel* labelView_;
    QLineEdit* edit_;
    QToolButton* toggle_;
};

// Two tabs of equal width in a light grey box: "Login" (0) and "Register" (1). A click on
// either, the selected one too, calls back with its index; the arrow keys move between them.
class AuthTabBar : public QWidget {
    Q_OBJECT
public:
    AuthTabBar(int selectedIndex, std::function<void(int)> onChanged, QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    QPushButton* tab(int index) const { return tabs_[index]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void restyle();

    int selected_;
    std::function<void(int)> onChanged_;
    QPushButton* tabs_[2];
};

// A thin line, a grey word and a second line sharing the width equally.
class DividerText : public QWidget {
    Q_OBJECT
public:
    explicit DividerText(QWidget* parent = nullptr);
    void setText(const QString& text);
    QLabel* label() const { return label_; }

private:
    QLabel* label_;
};

enum class SocialProvider { google, facebook, apple };
QString toString(SocialProvider provider);

// The Google "G", four filled paths on a 24-unit grid scaled to the width it is given.
class GoogleIconPainter {
public:
    static void paint(class QPainter& painter, const QSizeF& size);
};

// A full-width outlined white button with the provider's mark and "Continue with ...". While
// busy, a small ring turns in place of the mark.
class SocialLoginButton : public QPushButton {
    Q_OBJECT
public:
    SocialLoginButton(SocialProvider provider, std::function<void()> onPressed,
                      QWidget* parent = nullptr);
    SocialProvider provider() const { return provider_; }
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QString label() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    QSize sizeHint() const override;

private:
    void retranslate();

    SocialProvider provider_;
    std::function<void()> onPressed_;
    bool busy_ = false;
    int spinTimer_ = 0;
    int angle_ = 0;
};

}  // namespace app
