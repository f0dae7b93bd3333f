// The generator tab: a password made from the chosen length and character sets, its strength
// for those settings, a copy button, the options, five tips and, on narrow windows, a shortcut
// to the authenticator. Nothing here is stored; the shell keeps the page, so the settings and
// the last password survive switching tabs.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>

#include "page_models/password_generator_page_model.h"
#include "pages/shell_page.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace app {

class AuthenticatorLinkCard;
class BadgeHeader;
class PageCard;
class SecretTextBox;
class SegmentBar;
class SwitchTile;

class PasswordGeneratorPage : public ShellPage {
    Q_OBJECT
public:
    // Wider windows than this put the tips in a column of their own beside the other cards.
    static constexpr int kSideColumnBreakpoint = 1200;
    static constexpr int kTipsColumnWidth = 360;
    static constexpr int kMaxContentWidth = 1400;

    explicit PasswordGeneratorPage(TabSwitch onItemTapped, QWidget* parent = nullptr);
    // Tests hand in the random bytes.
    PasswordGeneratorPage(TabSwitch onItemTapped, RandomSource::Fill random,
                          QWidget* parent = nullptr);

    PasswordGeneratorPageModel* model() const { return model_; }

    // For tests and the end-to-end driver.
    BadgeHeader* header() const { return header_; }
    SecretTextBox* passwordBox() const { return passwordBox_; }
    QToolButton* copyButton() const { return copyButton_; }
    QPushButton* generateButton() const { return generateButton_; }
    QSlider* lengthSlider() const { return slider_; }
    QLabel* lengthValue() const { return lengthValue_; }
    SwitchTile* uppercaseSwitch() const { return switches_[0]; }
    SwitchTile* lowercaseSwitch() const { return switches_[1]; }
    SwitchTile* numbersSwitch() const { return switches_[2]; }
    SwitchTile* symbolsSwitch() const { return switches_[3]; }
    SegmentBar* strengthBar() const { return strengthBar_; }
    QLabel* strengthText() const { return strengthText_; }
    AuthenticatorLinkCard* authenticatorCard() const { return authenticatorCard_; }
    PageCard* tipsCard() const { return tipsCard_; }
    // The tips stand in a column of their own beside the other cards.
    bool tipsBeside() const { return arrangement_ == Arrangement::Side; }

    // The page's operations, as their controls run them.
    void generatePassword();
    QCoro::Task<> copyPassword();
    void openAuthenticator();

protected:
    void wideLayoutChanged(bool wide) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Arrangement { None, Narrow, Stacked, Side };

    void build();
    void redraw();
    void retranslate();
    void arrange();
    void styleSlider();
    void showOutcome(const GeneratorOutcome& outcome);
    static QCoro::Task<> copy(QPointer<PasswordGeneratorPage> page, QString text);

    PasswordGeneratorPageModel* model_;
    bool translated_ = false;
    Arrangement arrangement_ = Arrangement::None;

    QVBoxLayout* outer_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QGridLayout* cards_ = nullptr;
    BadgeHeader* header_ = nullptr;
    AuthenticatorLinkCard* authenticatorCard_ = nullptr;
    PageCard* passwordCard_ = nullptr;
    PageCard* optionsCard_ = nullptr;
    PageCard* tipsCard_ = nullptr;
    SecretTextBox* passwordBox_ = nullptr;
    QToolButton* copyButton_ = nullptr;
    QLabel* strengthCaption_ = nullptr;
    SegmentBar* strengthBar_ = nullptr;
    QLabel* strengthText_ = nullptr;
    QPushButton* generateButton_ = nullptr;
    QLabel* lengthLabel_ = nullptr;
    QLabel* lengthValue_ = nullptr;
    QSlider* slider_ = nullptr;
    SwitchTile* switches_[4] = {};
    QLabel* tips_[5] = {};
};

}  // namespace app
