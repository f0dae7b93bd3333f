// One setting that is on or off: its label on the leading side, wrapping between words, an
// optional grey description under it, and a switch on the trailing side. The whole row toggles
// on a click and on Space; screen readers see a check box named by the label and described by
// the description.
#pragma once

#include <QAbstractButton>

namespace app {

class SwitchTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchTile(QWidget* parent = nullptr);

    // Empty: none (the label alone, vertically centred).
    void setDescription(const QString& description);
    const QString& description() const { return description_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QRect textRect(int width) const;
    QFont labelFont() const;
    QFont descriptionFont() const;
    // The heights of the label and of the description (0 without one) at `width`.
    QSize textHeights(int width) const;

    QString description_;
};

}  // namespace app
