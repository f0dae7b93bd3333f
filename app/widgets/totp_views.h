// The authenticator's small views: its snack bars, the countdown bar, the linked-entry chip, an
// account's card, and the layout of the buttons at the foot of its sheets.
#pragma once

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include "models/totp_item.h"
#include "services/totp_notice.h"

class QLabel;
class QPushButton;
class QToolButton;

namespace app {

class TotpNotices {
public:
    TotpNotices() = delete;
    // Plain snack bars in the window of `context`, one after the other.
    static void show(QWidget* context, const QList<TotpNotice>& notices);
    static void show(QWidget* context, const TotpNotice& notice) {
        show(context, QList<TotpNotice>{notice});
    }
    static QString text(QWidget* context, const TotpNotice& notice);
};

// Names typed in another script (a Latin account name on an Arabic screen) still start at the
// screen's leading edge.
void alignToLeadingEdge(QLabel* label);

// The style sheet that gives the check boxes below a widget a visible keyboard focus.
QString TotpFocusStyle();
// The cards' frame: a hairline, 2 pixels of the accent while highlighted or focused.
QString TotpCardStyle();

// Wider than 768 logical pixels: buttons side by side at their desktop sizes.
bool isTotpDesktop(const QWidget* context);
// Desktop: the buttons side by side, centred, wrapping when they do not fit; otherwise one
// per row at full width, in the given order.
QWidget* totpSheetActions(const QList<QPushButton*>& buttons, bool desktop, QWidget* parent);

// A thin bar with the seconds-left text at its end, painted in one go so a tick costs one
// redraw: the bar's share of the period and the text in the warning colour at five seconds or
// fewer. The text is also its accessible name.
class TotpCountdownBar : public QWidget {
    Q_OBJECT
public:
    explicit TotpCountdownBar(QWidget* parent = nullptr);
    void setRemaining(int seconds, int period, const QString& text);
    double value() const { return value_; }
    bool isWarning() const { return warning_; }
    const QString& text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
    bool warning_ = false;
    QString text_;
};

// "Linked to category / entry" with a link icon, cut with an ellipsis.
class TotpLinkedChip : public QWidget {
    Q_OBJECT
public:
    TotpLinkedChip(const QString& category, const QString& title, QWidget* parent = nullptr);
    QString text() const;
    // Fetches the text again (also for a chip made before it had a localization scope).
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString category_;
    QString title_;
    QString full_;
    QLabel* text_;
};

// One account on the authenticator page: its names, its code hidden as bullets or shown, the
// show, copy and delete buttons, the countdown while shown and the linked entry. A click on the
// card or Enter / Space while it has the focus opens it.
class TotpCard : public QFrame {
    Q_OBJECT
public:
    TotpCard(const TotpItem& item, QWidget* parent = nullptr);

    const TotpItem& item() const { return item_; }
    // The code ("------" when none), the seconds left and whether the code is shown.
    void setCode(const QString& code, int secondsLeft, bool revealed);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }

    QLabel* codeLabel() const { return code_; }
    TotpCountdownBar* countdown() const { return bar_; }
    QToolButton* revealButton() const { return reveal_; }
    QToolButton* copyButton() const { return copy_; }
    QToolButton* deleteButton() const { return delete_; }
    QLabel* titleLabel() const { return title_; }
    // Fetches every text again (also for a card made before it had a localization scope).
    void retranslate();

signals:
    void opened();
    void revealToggled();
    void copyRequested();
    void deleteRequested();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showCode();
    void elideTitle();

    TotpItem item_;
    QString code_text_;
    int seconds_ = 0;
    bool revealed_ = false;
    bool highlighted_ = false;
    bool translated_ = false;

    QLabel* title_;
    QLabel* subtitle_;
    QLabel* code_;
    QToolButton* reveal_;
    QToolButton* copy_;
    QToolButton* delete_;
    TotpCountdownBar* bar_;
    TotpLinkedChip* chip_ = nullptr;
};

}  // namespace app
