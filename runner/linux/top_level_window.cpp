#include "runner/linux/top_level_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "runner/core/title_bar_theme.h"
#include "runner/linux/x11.h"

namespace runner {

namespace {

QRect ToLogical(const Rect& r, double ratio) {
    const auto l = [ratio](int32_t v) { return static_cast<int>(std::lround(v / ratio)); };
    return QRect(l(r.left), l(r.top), l(r.width()), l(r.height()));
}

Rect ToPhysical(const QRect& r, double ratio) {
    const auto p = [ratio](int v) { return static_cast<int32_t>(std::lround(v * ratio)); };
    return Rect{p(r.left()), p(r.top()), p(r.left() + r.width()), p(r.top() + r.height())};
}

// The desktop's colour scheme from the freedesktop settings portal, when one answers.
std::optional<uint32_t> ReadColorScheme() {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                       "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QString("org.freedesktop.appearance") << QString("color-scheme");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    QVariant value = reply.arguments().first();
    // The answer is a variant that may itself hold a variant.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return scheme;
}

// Follows the portal's change notices, so the title bar tracks the desktop while running.
class ThemeWatcher : public QObject {
    Q_OBJECT
public:
    explicit ThemeWatcher(QWidget* window) : QObject(window), window_(window) {
        QDBusConnection::sessionBus().connect(
            "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
            "org.freedesktop.portal.Settings", "SettingChanged", this,
            SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }

public slots:
    void onSettingChanged(const QString& ns, const QString& key, const QDBusVariant&) {
        if (ns == "org.freedesktop.appearance" && key == "color-scheme") {
            TopLevelWindow::ApplyTitleBarTheme(window_);
        }
    }

private:
    QWidget* window_;
};

}  // namespace

// The Qt widget behind the window: hands every event to its owner first.
class TopLevelWindow::Surface : public QWidget {
public:
    explicit Surface(TopLevelWindow* owner) : owner_(owner) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    void detach() { owner_ = nullptr; }

protected:
    bool event(QEvent* event) override {
        if (owner_) {
            if (auto answer = owner_->HandleEvent(event)) {
                return *answer;
            }
        }
        return QWidget::event(event);
    }

private:
    TopLevelWindow* owner_;
};

TopLevelWindow::TopLevelWindow() = default;

TopLevelWindow::~TopLevelWindow() {
    // The derived part is gone already: only the base clean-up runs here.
    if (window_) {
        static_cast<Surface*>(window_.data())->detach();
        delete window_.data();
    }
}

double TopLevelWindow::scale() const {
    const QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

bool TopLevelWindow::CreateNativeWindow(const std::string& title, Point origin, Size size) {
    DestroyNativeWindow();

    QScreen* screen = QGuiApplication::screenAt(QPoint(origin.x, origin.y));
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    const Rect created = ScaledWindowRect(origin, size, ratio);

    auto* surface = new Surface(this);
    window_ = surface;
    surface->setWindowTitle(QString::fromStdString(title));
    surface->setAttribute(Qt::WA_DeleteOnClose, false);
    surface->setWindowIcon(ProgramIcon());
    surface->setGeometry(ToLogical(created, ratio));
    surface->winId();  // the native window exists from here on, still unmapped

    // The created size is the outer one: the window manager's title bar and borders go inside
    // the work area with the window, so it is asked for its frame before the window is mapped.
    const FrameExtents frame = x11::FrameExtentsOf(surface, x11::kFrameAnswerWait);
    // The toolkit's available geometry is the desktop's work area (_NET_WORKAREA) on this
    // monitor, or the monitor itself where the desktop names none.
    std::optional<Rect> workArea;
    if (screen) {
        workArea = ToPhysical(screen->availableGeometry(), ratio);
    }
    const WindowPlacement placed = PlaceInWorkArea(created, workArea, frame);
    MoveClient(surface, ToLogical(placed.client, ratio));

    ApplyTitleBarTheme(surface);
    new ThemeWatcher(surface);
    return OnCreate();
}

void TopLevelWindow::DestroyNativeWindow() {
    OnDestroyWindow();
    if (window_) {
        static_cast<Surface*>(window_.data())->detach();
        delete window_.data();
        window_ = nullptr;
        if (quitOnDestroy_) {
            QCoreApplication::quit();
        }
    }
}

Rect TopLevelWindow::ClientArea() const {
    if (!window_) {
        return Rect{};
    }
    const double ratio = scale();
    const QSize s = window_->size();
    return Rect{0, 0, static_cast<int32_t>(std::lround(s.width() * ratio)),
                static_cast<int32_t>(std::lround(s.height() * ratio))};
}

void TopLevelWindow::AttachContentView(QWidget* content) {
    if (!window_ || !content) {
        return;
    }
    content_ = content;
    content->setParent(window_);
    window_->layout()->addWidget(content);
    content->show();
    content->setFocus();
}

bool TopLevelWindow::ShowNormal() {
    if (!window_) {
        return false;
    }
    window_->showNormal();
    return true;
}

QIcon TopLevelWindow::ProgramIcon() {
    // One rendering per size, built into the program. Each is read as the PNG it is: a reader
    // left to find the format out asks every image plugin installed first, and so loads them all
    // into the start (some 3 ms on one core).
    static const QIcon icon = [] {
        QIcon sizes;
        const QDir folder(QStringLiteral(":/program-icon"));
        for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
            QImageReader reader(folder.filePath(name), "png");
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read();
            if (!image.isNull()) {
                sizes.addPixmap(QPixmap::fromImage(image));
            }
        }
        return sizes;
    }();
    return icon;
}

void TopLevelWindow::MoveClient(QWidget* window, const QRect& client) {
    if (!window) {
        return;
    }
    window->setGeometry(client);
    // A hidden widget keeps its new geometry to itself; a native window that exists already
    // would be mapped at its old one, so it is told directly.
    if (QWindow* handle = window->windowHandle(); handle && !window->isVisible()) {
        handle->setGeometry(client);
    }
}

void TopLevelWindow::ApplyTitleBarTheme(QWidget* window) {
    const auto variant = TitleBarVariantFor(ReadColorScheme());
    if (!window || !variant) {
        return;
    }
    x11::SetThemeVariant(window, *variant == TitleBarVariant::kDark ? "dark" : "light");
}

std::optional<bool> TopLevelWindow::HandleEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowActivate:
            // The module's view gets the keys, but a widget inside it that had the focus (a PIN
            // screen, an edit field) keeps it: taking it away would send the next keys nowhere.
            if (content_) {
                QWidget* focused = window_ ? window_->focusWidget() : nullptr;
                if (!focused || (focused != content_ && !content_->isAncestorOf(focused))) {
                    content_->setFocus();
                }
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace runner

#include "top_level_window.moc"
