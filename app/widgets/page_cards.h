// Pieces shared by the generator and security tabs: the header with its icon badge, white cards
// with a heading, and the narrow layout's shortcut card to the authenticator.
#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

class AppLocalizations;
class ElidedLabel;

// A page's title block: an icon (in a round tinted badge, or bare), the title and the subtitle,
// each on one line and cut with an ellipsis when the page is too narrow.
class BadgeHeader : public QWidget {
    Q_OBJECT
public:
    BadgeHeader(const QString& iconName, const QColor& color, bool roundBadge,
                QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& subtitle);
    // The large type of the wide layouts.
    void setLarge(bool large);
    bool isLarge() const { return large_; }
    ElidedLabel* titleLabel() const { return title_; }
    ElidedLabel* subtitleLabel() const { return subtitle_; }

private:
    QString iconName_;
    QColor color_;
    bool round_;
    bool large_ = false;
    QLabel* icon_;
    ElidedLabel* title_;
    ElidedLabel* subtitle_;
};

// A white card with padding; its content goes into content().
class PageCard : public QFrame {
    Q_OBJECT
public:
    explicit PageCard(QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }

    // A heading at the top: a bold title and, when not empty, a grey line under it; both wrap
    // between words.
    void setHeading(const QString& title, const QString& subtitle = {});
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    QVBoxLayout* content_;
    QLabel* title_;
    QLabel* subtitle_;
};

// The narrow layouts' way to the authenticator: shield, title, subtitle and a text button. The
// button and a click anywhere on the card ask for it.
class AuthenticatorLinkCard : public QFrame {
    Q_OBJECT
public:
    explicit AuthenticatorLinkCard(QWidget* parent = nullptr);
    void retranslate(const AppLocalizations& texts);
    QPushButton* button() const { return button_; }

signals:
    void openRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* title_;
    QLabel* subtitle_;
    QPushButton* button_;
};

// A label whose text wraps between words, sized by its height for the width it gets.
QLabel* wrappingLabel(const QString& text, int pixelSize, QWidget* parent,
                      QFont::Weight weight = QFont::Normal, const QColor& color = {});

}  // namespace app
