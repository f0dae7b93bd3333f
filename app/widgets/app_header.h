// The brand block at the top of the sign-in pages: the shield badge, the product's name and its
// tagline, centred.
#pragma once

#include <QWidget>

class QLabel;

namespace app {

class AppHeader : public QWidget {
    Q_OBJECT
public:
    explicit AppHeader(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();

    QLabel* title_;
    QLabel* tagline_;
};

}  // namespace app
