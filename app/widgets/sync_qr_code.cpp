/*
 * Turns a text into a grid of QR modules with libqrencode and paints it, or shows an icon with a
 * reason in its place. setText fills width_ and dark_, and paintEvent draws from these alone, so a
 * repaint encodes nothing. A width_ of 0 stands for "no code", which both setErrorFallback and
 * paintEvent go by. The error view is a child widget laid over the panel, and setText and
 * showError decide whether it is seen.
 */
#include "widgets/sync_qr_code.h"

#include <qrencode.h>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "theme/app_icons.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "utils/log.h"

namespace app {

SyncQrCode::SyncQrCode(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("syncQrCode"));
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::NoFocus);
    errorView_ = new QWidget(this);
    errorView_->setObjectName(QStringLiteral("syncQrError"));
    auto* column = new QVBoxLayout(errorView_);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    column->addStretch(1);
    column->addWidget(AppIcons::label(QStringLiteral("error_outline"), AppTheme::lightTheme().error,
                                      40, errorView_),
                      0, Qt::AlignCenter);
    errorText_ =
        AppStyle::label(QString(), 13, errorView_, QFont::Normal, AppTheme::lightTheme().error);
    errorText_->setObjectName(QStringLiteral("syncQrErrorText"));
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    column->addWidget(errorText_);
    column->addStretch(1);
    errorView_->setGeometry(rect());
    errorView_->hide();
}

bool SyncQrCode::setText(const QString& text) {
    text_ = text;
    width_ = 0;
    dark_.clear();
    error_.clear();
    const QByteArray utf8 = text.toUtf8();
    // Byte mode keeps the JSON text exactly as written; level M survives a blurry camera picture.
    errno = 0;
    // Version 0 lets the library pick the smallest symbol that holds the text. An empty text skips
    // the encoder, so errno stays 0 and error_ stays empty.
    QRcode* code =
        utf8.isEmpty() ? nullptr : QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M);
    if (!code) {
        if (errno != 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
        }
        logLine(QStringLiteral("[SyncQrCode] the pairing code cannot be drawn: ") + error_);
        showError();
        return false;
    }
    width_ = code->width;
    dark_.resize(size_t(width_) * size_t(width_));
    // The library gives one byte per module, row by row; only the lowest bit means dark, the
    // higher ones tell the module's role.
    for (size_t i = 0; i < dark_.size(); ++i) {
        dark_[i] = (code->data[i] & 1) != 0;
    }
    QRcode_free(code);
    errorView_->hide();
    update();
    return true;
}

void SyncQrCode::setErrorFallback(const QString& fallback) {
    fallback_ = fallback;
    if (!hasCode()) {
        showError();
    }
}

void SyncQrCode::showError() {
    errorText_->setText(error_.isEmpty() ? fallback_ : error_);
    errorView_->setGeometry(rect());
    // With neither a text nor an error the panel stays blank, so setErrorFallback may be called
    // before the first setText without showing an error.
    errorView_->setVisible(!text_.isEmpty() || !error_.isEmpty());
    update();
}

void SyncQrCode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(panel, Qt::white);
    // A hairline, so that the white panel stands out on a white card.
    painter.setPen(QPen(AppTheme::lightTheme().outline, 1));
    painter.drawPath(panel);
    if (!hasCode()) {
        return;
    }
    // Whole pixels per module, the code centred in the panel.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int total = width_ + 2 * kQuietModules;
    // For 33 modules: total is 41, module 200 / 41 = 4 pixels, origin (200 - 132) / 2 = 34. The
    // largest symbol, 177 modules, still gets 200 / 185 = 1.
    const int module = std::max(1, kSide / total);
    const int origin = (kSide - width_ * module) / 2;
    for (int y = 0; y < width_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (isDark(x, y)) {
                painter.fillRect(origin + x * module, origin + y * module, module, module,
                                 Qt::black);
            }
        }
    }
}

}  // namespace app
