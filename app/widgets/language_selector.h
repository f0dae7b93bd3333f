// The language row of the settings page and the selector it opens: the 13 supported locales
// under their fixed names, the current one highlighted with a check mark. Wide windows get a
// dialog 500 pixels wide with a close button; narrow ones a sheet from the bottom edge, at most
// 80 % of the window's height.
#pragma once

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <optional>

namespace app {

// One painted row: a round badge with a language code, the name, an optional grey hint under
// it, and at the trailing end a forward arrow (the settings row) or, when marked, a check mark.
// Screen readers see a button named by the name (and the hint as its description).
class LanguageRow : public QAbstractButton {
    Q_OBJECT
public:
    enum class Trailing { Arrow, CheckWhenMarked };
    LanguageRow(Trailing trailing, QWidget* parent = nullptr);

    void setContent(const QString& badge, const QString& name, const QString& hint = {});
    void setMarked(bool marked);
    bool marked() const { return marked_; }
    const QString& badge() const { return badge_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QRect textArea(int width) const;

    Trailing trailing_;
    QString badge_;
    QString name_;
    QString hint_;
    bool marked_ = false;
};

class LanguageSelector {
public:
    LanguageSelector() = delete;
    static constexpr int kDialogWidth = 500;

    // The index of the chosen supported locale; none when closed without a choice. `marked` is
    // the row of the current locale, if one is.
    static QCoro::Task<std::optional<size_t>> choose(QWidget* context, std::optional<size_t> marked,
                                                     bool wide);
};

}  // namespace app
