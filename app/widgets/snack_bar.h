// Short messages at the bottom of the window. One at a time per window: a new one replaces the
// one showing. Text only, gone after its duration; the views below keep working meanwhile.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <chrono>

namespace app {

class SnackBar : public QLabel {
    Q_OBJECT
public:
    // How long a snack bar stays when nobody says otherwise, and on the screens that keep theirs
    // short (vault, security dashboard, generator).
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};
    static constexpr std::chrono::milliseconds kShortDuration{2000};

    enum class Kind { Plain, Error, Success, Warning };

    // Shows `text` in the window of `context`; returns the bar (it deletes itself).
    static SnackBar* show(QWidget* context, const QString& text,
                          std::chrono::milliseconds duration = kDefaultDuration,
                          Kind kind = Kind::Plain);

    // The bar showing in the window of `widget`, or null.
    static SnackBar* current(const QWidget* widget);

    std::chrono::milliseconds duration() const { return duration_; }
    Kind kind() const { return kind_; }
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration, Kind kind);
    void place();

    QPointer<QWidget> window_;
    std::chrono::milliseconds duration_;
    Kind kind_;
    QTimer timer_;
};

}  // namespace app
