// The pairing QR code of the sync tab: the receiver's pairing text drawn as square modules on a
// white rounded panel, each module a whole number of pixels so that a camera or a screenshot
// reads it sharply, with the quiet zone around. A text that cannot be encoded shows an error
// icon and the reason instead. Screen readers find it as a picture under its name.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QLabel;

namespace app {

class SyncQrCode : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 200;
    static constexpr int kQuietModules = 4;

    explicit SyncQrCode(QWidget* parent = nullptr);

    // Encodes `text`; false when it cannot be drawn (error() then says why, or is empty).
    bool setText(const QString& text);
    const QString& text() const { return text_; }
    bool hasCode() const { return width_ > 0; }
    // The module count along one side, without the quiet zone; 0 without a code.
    int modules() const { return width_; }
    bool isDark(int x, int y) const { return dark_[size_t(y) * size_t(width_) + size_t(x)]; }
    const QString& error() const { return error_; }

    // The texts of the error view (the reason when there is none of its own).
    void setErrorFallback(const QString& fallback);

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showError();

    QString text_;
    int width_ = 0;
    std::vector<bool> dark_;
    QString error_;
    QString fallback_;
    QWidget* errorView_;
    QLabel* errorText_;
};

}  // namespace app
