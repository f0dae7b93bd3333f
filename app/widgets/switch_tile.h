// One setting that is on or off: its label on the leading side, wrapping between words, and a
// switch on the trailing side. The whole row toggles on a click and on Space; screen readers
// see a check box named by the label.
#pragma once

#include <QAbstractButton>

namespace app {

class SwitchTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchTile(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QRect textRect(int width) const;
};

}  // namespace app
