// Painted displays of a level: the security score's ring and bar, and the generator's strength
// segments. They draw what they are given and take no input; the page names each one for screen
// readers (setAccessibleName) with the figure it shows.
#pragma once

#include <QColor>
#include <QWidget>

namespace app {

// A ring filled clockwise from the top to `value` / 100, with the number in its centre, both in
// the level's colour.
class ScoreGauge : public QWidget {
    Q_OBJECT
public:
    explicit ScoreGauge(QWidget* parent = nullptr);

    // Diameter and stroke in logical pixels, the number's size in pixels.
    void setMetrics(int diameter, int stroke, int numberPixelSize);
    void setValue(int value, const QColor& color);
    int value() const { return value_; }
    QColor color() const { return color_; }
    int diameter() const { return diameter_; }
    int stroke() const { return stroke_; }
    int numberPixelSize() const { return numberPixelSize_; }

    QSize sizeHint() const override { return {diameter_, diameter_}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_ = 120;
    int stroke_ = 12;
    int numberPixelSize_ = 36;
    int value_ = 0;
    QColor color_;
};

// A rounded horizontal bar filled to `value` / 100 in the level's colour over a light track.
class LevelBar : public QWidget {
    Q_OBJECT
public:
    explicit LevelBar(QWidget* parent = nullptr);
    void setValue(int value, const QColor& color);
    int value() const { return value_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override { return {120, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int value_ = 0;
    QColor color_;
};

// A row of `count` segments, the first `lit` of them in a colour and the rest light grey.
class SegmentBar : public QWidget {
    Q_OBJECT
public:
    explicit SegmentBar(int count, QWidget* parent = nullptr);
    void setLit(int lit, const QColor& color);
    int count() const { return count_; }
    int lit() const { return lit_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_;
    int lit_ = 0;
    QColor color_;
};

// The light grey of what is not filled.
QColor meterTrackColor();

}  // namespace app
