// The navigation column of the wide layout: the brand, one item per tab and, in the account
// edition, the signed-in user with a sign-out button or a sign-in button. Every page of the
// shell draws its own, at its leading edge, with its own tab index.
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace app {

class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;

    // `onItemTapped` switches tabs (nothing happens when it is empty); `onLogout` is run by the
    // sign-out button, which is disabled when there is none.
    Sidebar(int selectedIndex, std::function<void(int)> onItemTapped,
            std::function<void()> onLogout = {}, QWidget* parent = nullptr);

    int selectedIndex() const { return selectedIndex_; }
    bool hasLogout() const { return static_cast<bool>(onLogout_); }

    // The user block's data: "User", empty and false until the first load has finished; read
    // again each time the sign-in record changes.
    const QString& userName() const { return userName_; }
    const QString& userEmail() const { return userEmail_; }
    bool signedIn() const { return signedIn_; }
    bool userDataLoaded() const { return loaded_; }

    // Up to two letters for the avatar: the first characters of the first two words (blanks
    // separate words; empty words are skipped), upper-cased; "U" when there is no word.
    static QString getInitials(const QString& name);

signals:
    void userDataChanged();
    // The sign-in button was pressed; the page that holds the sidebar opens the sign-in page.
    void signInRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildUserBlock(QVBoxLayout* layout);
    void showUserBlock();
    void retranslate();
    // Reads the sign-in record and the stored names; applied only while the sidebar exists, and
    // only when no later load has started.
    QCoro::Task<> loadUserData();

    int selectedIndex_;
    std::function<void(int)> onItemTapped_;
    std::function<void()> onLogout_;

    QString userName_ = QStringLiteral("User");
    QString userEmail_;
    bool signedIn_ = false;
    bool loaded_ = false;
    int loads_ = 0;

    QLabel* title_ = nullptr;
    QLabel* tagline_ = nullptr;
    std::vector<QWidget*> items_;
    QWidget* signedInBlock_ = nullptr;
    QWidget* signedOutBlock_ = nullptr;
    QLabel* initials_ = nullptr;
    QLabel* nameLabel_ = nullptr;
    QLabel* emailLabel_ = nullptr;
    QPushButton* logoutButton_ = nullptr;
    QLabel* signInHint_ = nullptr;
    QPushButton* signInButton_ = nullptr;
};

}  // namespace app
