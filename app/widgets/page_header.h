// The header bar of a page: a large bold title, an optional line below it, and room for
// actions at the trailing end.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace app {

class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(const QString& title = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);  // empty hides the line
    // Widgets after the title (chips), and at the trailing end (buttons).
    void addLeading(QWidget* widget);
    void addAction(QWidget* widget);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    QLabel* title_;
    QLabel* subtitle_;
    QHBoxLayout* leading_;
    QHBoxLayout* actions_;
};

}  // namespace app
