// A spinning ring for work in progress, in the accent colour.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace app {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr, int size = 36);

    QSize sizeHint() const override { return {size_, size_}; }
    bool isSpinning() const { return timer_.isActive(); }
    // The ring's colour; the accent unless set (white on a filled button).
    void setColor(const QColor& color) {
        color_ = color;
        update();
    }

    // A page that shows only a centred indicator.
    static QWidget* centered(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QColor color_;
    QTimer timer_;
};

}  // namespace app
