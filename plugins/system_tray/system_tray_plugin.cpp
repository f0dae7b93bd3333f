#include "system_tray/system_tray_plugin.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "channels/system_tray.h"
#include "engine/method_channel.h"
#include "engine/window_events.h"
#include "tray_host_watcher.h"

namespace {

namespace tray = channels::system_tray;
using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

const EncodableValue* Member(const EncodableValue& arguments, const char* key) {
    const auto* map = arguments.getIf<EncodableMap>();
    if (!map) {
        return nullptr;
    }
    const auto it = map->find(EncodableValue(key));
    return it == map->end() ? nullptr : &it->second;
}

std::string Text(const EncodableValue& arguments, const char* key) {
    const EncodableValue* value = Member(arguments, key);
    const std::string* text = value ? value->getIf<std::string>() : nullptr;
    return text ? *text : std::string();
}

bool Flag(const EncodableValue& arguments, const char* key, bool fallback) {
    const EncodableValue* value = Member(arguments, key);
    const bool* flag = value ? value->getIf<bool>() : nullptr;
    return flag ? *flag : fallback;
}

class Tray : public QObject {
public:
    Tray(engine::BinaryMessenger* messenger, QWidget* window)
        : messenger_(messenger),
          window_(window),
          hosts_(std::make_unique<system_tray::TrayHostWatcher>([this]() { OnHostsChanged(); })) {}
    ~Tray() override { Destroy(); }

    void Handle(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        const std::string& m = call.method;
        if (m == tray::kIsAvailable) {
            result->Success(EncodableValue(Available()));
        } else if (m == tray::kSetIcon) {
            SetIcon(Text(call.arguments, tray::kPath), std::move(result));
        } else if (m == tray::kSetToolTip) {
            toolTip_ = QString::fromStdString(Text(call.arguments, tray::kToolTip));
            if (icon_) {
                icon_->setToolTip(toolTip_);
            }
            result->Success();
        } else if (m == tray::kSetContextMenu) {
            SetMenu(call.arguments, std::move(result));
        } else if (m == tray::kPopUpContextMenu) {
            // A tray that opens the menu by itself on the right button has done so already.
            if (menu_ && !menu_->isVisible()) {
                menu_->popup(QCursor::pos());
            }
            result->Success();
        } else if (m == tray::kDestroy) {
            Destroy();
            result->Success();
        } else {
            result->NotImplemented();
        }
    }

private:
    // The toolkit is asked only once a host is on the desktop: the first question (or the first
    // icon) settles for the rest of the process whether it speaks to a StatusNotifier host, and
    // asked before one is there it would never use one that comes later. Its answer then says
    // whether it can put the icon into the host that is there.
    bool Available() {
        told_ = hosts_->present() && QSystemTrayIcon::isSystemTrayAvailable();
        return *told_;
    }

    // A tray came or went: the module hears of it, so that a close hides the window only while
    // an icon can bring it back, and the icon is made anew for the host there is now (the
    // module sets it up again). A change the module cannot tell from what it was last told (a
    // manager replaced by another, which the toolkit's icon follows by itself) is no news; one
    // before the module first asked neither.
    void OnHostsChanged() {
        const std::optional<bool> before = told_;
        if (!before || Available() == *before) {
            return;
        }
        Destroy();
        Send(tray::kOnAvailabilityChanged,
             EncodableValue(
                 EncodableMap{{EncodableValue(tray::kAvailable), EncodableValue(*told_)}}));
    }

    // A PNG file (the module's icon) is read as one: a reader left to find the format out asks
    // every image plugin installed first, and so loads them all. Other files as the toolkit
    // finds them.
    static QIcon IconFromFile(const QString& path) {
        if (QFileInfo(path).suffix().compare(QStringLiteral("png"), Qt::CaseInsensitive) != 0) {
            return QIcon(path);
        }
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        QIcon icon;
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon;
    }

    // Made only by setIcon, once a host is there: a tooltip or a menu given before waits for
    // the icon, so that neither asks the toolkit about the tray before its time.
    QSystemTrayIcon* Icon() {
        if (!icon_) {
            icon_ = new QSystemTrayIcon(this);
            connect(icon_, &QSystemTrayIcon::activated, this,
                    [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
            icon_->setToolTip(toolTip_);
            icon_->setContextMenu(menu_);
        }
        return icon_;
    }

    void SetIcon(const std::string& path, std::unique_ptr<engine::MethodResult> result) {
        if (!Available()) {
            result->Error(tray::kErrorNoTray, "No system tray is shown on this desktop");
            return;
        }
        const QIcon icon = IconFromFile(QString::fromStdString(path));
        if (icon.isNull() || icon.availableSizes().isEmpty()) {
            result->Error(tray::kErrorBadIcon, "The tray icon file gives no image: " + path);
            return;
        }
        Icon()->setIcon(icon);
        Icon()->show();
        result->Success();
    }

    void SetMenu(const EncodableValue& arguments, std::unique_ptr<engine::MethodResult> result) {
        const EncodableValue* items = Member(arguments, tray::kItems);
        const auto* list = items ? items->getIf<EncodableList>() : nullptr;
        if (!list) {
            result->Error(tray::kErrorBadArguments, "The menu needs its items");
            return;
        }
        if (!menu_) {
            menu_ = new QMenu();
            menu_->setObjectName(QStringLiteral("trayMenu"));
            if (icon_) {
                icon_->setContextMenu(menu_);
            }
        }
        menu_->clear();
        for (const EncodableValue& item : *list) {
            const std::string kind = Text(item, tray::kKind);
            if (kind == tray::kKindSeparator) {
                menu_->addSeparator();
                continue;
            }
            int64_t id = 0;
            const EncodableValue* idValue = Member(item, tray::kId);
            if (!idValue || !idValue->TryLong(&id)) {
                continue;
            }
            QAction* action = menu_->addAction(QString::fromStdString(Text(item, tray::kLabel)));
            action->setEnabled(Flag(item, tray::kEnabled, true));
            const bool checked = Flag(item, tray::kChecked, false);
            if (kind == tray::kKindCheckbox) {
                action->setCheckable(true);
                action->setChecked(checked);
            }
            connect(action, &QAction::triggered, this, [this, action, id, checked]() {
                // The tick follows the module's next menu, not the click.
                if (action->isCheckable()) {
                    action->setChecked(checked);
                }
                Send(tray::kOnMenuItemClick,
                     EncodableValue(EncodableMap{
                         {EncodableValue(tray::kId), EncodableValue(static_cast<int64_t>(id))}}));
            });
        }
        result->Success();
    }

    void OnActivated(QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
            case QSystemTrayIcon::Trigger:
                // The window shows itself on the click, even while the module is busy.
                if (window_) {
                    QCoreApplication::postEvent(
                        window_,
                        new engine::TrayIconEvent(engine::TrayIconEvent::Action::kLeftButtonUp));
                }
                Send(tray::kOnMouseDown);
                break;
            case QSystemTrayIcon::Context:
                Send(tray::kOnRightMouseDown);
                break;
            default:
                break;
        }
    }

    void Send(const char* method, EncodableValue arguments = EncodableValue()) {
        engine::MethodChannel(messenger_, tray::kName).InvokeMethod(method, arguments);
    }

    void Destroy() {
        if (icon_) {
            icon_->hide();
            icon_->setContextMenu(nullptr);
            delete icon_;
            icon_ = nullptr;
        }
        delete menu_;
        menu_ = nullptr;
    }

    engine::BinaryMessenger* messenger_;
    QPointer<QWidget> window_;
    QSystemTrayIcon* icon_ = nullptr;
    QMenu* menu_ = nullptr;
    QString toolTip_;
    std::unique_ptr<system_tray::TrayHostWatcher> hosts_;
    std::optional<bool> told_;  // what the module was last told of the tray
};

}  // namespace

void SystemTrayPluginRegister(engine::PluginRegistrar* registrar) {
    if (!registrar || !registrar->messenger() || !QApplication::instance()) {
        return;
    }
    // Installed on the messenger itself, which then owns the icon: it goes with the engine.
    auto tray = std::make_shared<Tray>(registrar->messenger(), registrar->window());
    registrar->messenger()->SetMessageHandler(
        tray::kName, [tray](const uint8_t* data, size_t size, engine::BinaryReply reply) {
            auto result = std::make_unique<engine::MethodResult>(std::move(reply));
            auto call = engine::StandardMethodCodec::DecodeMethodCall(data, size);
            if (!call) {
                result->NotImplemented();
                return;
            }
            tray->Handle(*call, std::move(result));
        });
}
