#include "widgets/startup_error_view.h"

#include <QEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "services/preference_store.h"
#include "services/secure_storage.h"

namespace app {

namespace {

// The text keeps to a column a reader's eye can follow; the rest of a wide window is margin.
constexpr int kColumnWidth = 640;
constexpr int kMinimumMargin = 32;

}  // namespace

StartupErrorView::StartupErrorView(Failure failure, const AppLocale& locale, QWidget* parent)
    : LocalizationScope(locale, parent), failure_(std::move(failure)) {
    setObjectName(QStringLiteral("StartupErrorView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMinimumMargin, kMinimumMargin, kMinimumMargin, kMinimumMargin);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("startupErrorTitle"));
    QFont font = title_->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    title_->setWordWrap(true);
    title_->setAlignment(Qt::AlignHCenter);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("startupErrorMessage"));
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignHCenter);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Without an alignment of their own in the layout, the labels take the column's width and
    // the layout gives them the height their wrapped lines need (an aligned label is laid out
    // at its one-line size hint and shows a line of its message).
    layout->addStretch(1);
    layout->addWidget(title_);
    layout->addSpacing(12);
    layout->addWidget(text_);
    layout->addStretch(2);
    retranslate();
}

void StartupErrorView::retranslate() {
    const AppLocalizations& texts = table();
    title_->setText(texts.startupErrorTitle());
    text_->setText(message(texts, failure_));
}

void StartupErrorView::changeEvent(QEvent* event) {
    LocalizationScope::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void StartupErrorView::resizeEvent(QResizeEvent* event) {
    const int side = std::max(kMinimumMargin, (width() - kColumnWidth + 1) / 2);
    layout()->setContentsMargins(side, kMinimumMargin, side, kMinimumMargin);
    LocalizationScope::resizeEvent(event);
}

StartupErrorView::Failure StartupErrorView::failureFor(std::exception_ptr error) {
    using Kind = Failure::Kind;
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const SecureStorageError& e) {
        if (e.unavailable()) {
            return {Kind::kNoSecretService, {}};
        }
        return {Kind::kSecretStore, QString::fromUtf8(e.what())};
    } catch (const PreferenceStoreError& e) {
        return {Kind::kSettings, QString::fromUtf8(e.what())};
    } catch (const std::exception& e) {
        return {Kind::kOther, QString::fromUtf8(e.what())};
    } catch (...) {
    }
    return {Kind::kUnknown, {}};
}

QString StartupErrorView::message(const AppLocalizations& texts, const Failure& failure) {
    using Kind = Failure::Kind;
    switch (failure.kind) {
        case Kind::kNoSecretService:
            return texts.startupErrorNoSecretService();
        case Kind::kSecretStore:
            return texts.startupErrorSecretStore(failure.detail);
        case Kind::kSettings:
            return texts.startupErrorSettings(failure.detail);
        case Kind::kOther:
            if (!failure.detail.isEmpty()) {
                return texts.startupErrorOther(failure.detail);
            }
            break;
        case Kind::kUnknown:
            break;
    }
    return texts.startupErrorUnknown();
}

}  // namespace app
