// A lasting message about the whole vault, above its categories: what is wrong, what was kept,
// and, where the user can do something about it, one button for that.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace app {

class VaultNoticeBanner : public QFrame {
    Q_OBJECT
public:
    explicit VaultNoticeBanner(QWidget* parent = nullptr);

    // An empty `action` shows no button.
    void setMessage(const QString& text, const QString& action = QString());

    QLabel* messageLabel() const { return message_; }
    QPushButton* actionButton() const { return action_; }

signals:
    void actionTriggered();

private:
    QLabel* message_;
    QPushButton* action_;
};

}  // namespace app
