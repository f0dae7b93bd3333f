// The navigation shell. For now a start page with the product's name and tagline in the
// language in force; the tabs arrive with the shell itself.
#pragma once

#include <QLabel>
#include <QWidget>

namespace app {

class MainNavigation : public QWidget {
public:
    explicit MainNavigation(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    QLabel* title_;
    QLabel* tagline_;
};

}  // namespace app
