#include "widgets/startup_error_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "services/preference_store.h"
#include "services/secure_storage.h"

namespace app {

StartupErrorView::StartupErrorView(const QString& message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StartupErrorView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 48, 48, 48);
    auto* title = new QLabel(QStringLiteral("Murelin Local could not start"), this);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("startupErrorMessage"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addStretch(1);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch(2);
}

QString StartupErrorView::messageFor(std::exception_ptr error) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const SecureStorageError& e) {
        if (e.unavailable()) {
            return QStringLiteral(
                "Murelin Local keeps its keys in the desktop's secret store, and no secret "
                "service is answering. Start a keyring (for example GNOME Keyring), then open "
                "Murelin Local again. Nothing was changed.");
        }
        return QStringLiteral("The desktop's secret store failed: %1")
            .arg(QString::fromUtf8(e.what()));
    } catch (const PreferenceStoreError& e) {
        return QStringLiteral("The settings database could not be used: %1")
            .arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("An unexpected error stopped the start.");
}

}  // namespace app
