#include "runner/linux/host_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cmath>

#include "engine/window_events.h"
#include "runner/core/desktop_shell_channel.h"
#include "runner/core/plugin_registration.h"
#include "runner/linux/clipboard_secure.h"
#include "runner/linux/startup_task.h"
#include "runner/linux/x11.h"

namespace runner {

namespace {

std::unique_ptr<engine::MethodChannel>& DesktopShellChannelSlot() {
    static std::unique_ptr<engine::MethodChannel> channel;
    return channel;
}

// Set once the program has decided to end its event loop. The toolkit ends the loop only after
// every visible window has accepted a close, so from then on a close is no longer turned into
// hiding or handed to the module, which would keep the program running.
bool& EndingLoop() {
    static bool ending = false;
    return ending;
}

void EndLoop() {
    EndingLoop() = true;
    QCoreApplication::quit();
}

// The quit goes through the event loop twice, so the answer to "quitProcess", queued right
// after it, is delivered before the loop ends.
void PostQuit() {
    EndingLoop() = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        []() {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), []() { EndLoop(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace

engine::MethodChannel* DesktopShellChannel() {
    return DesktopShellChannelSlot().get();
}

void RequestQuit() {
    static bool asked = false;
    engine::MethodChannel* channel = DesktopShellChannel();
    if (!channel || asked) {
        EndLoop();
        return;
    }
    asked = true;
    channel->InvokeMethod(channels::desktop_shell::kRequestQuit, engine::EncodableValue(),
                          [](const engine::MethodResponse& response) {
                              if (response.kind != engine::MethodResponse::Kind::kSuccess) {
                                  EndLoop();
                              }
                          });
    QTimer::singleShot(kQuitDeadlineMs, QCoreApplication::instance(), []() { EndLoop(); });
}

// The exported window functions act on the window through these.
class HostWindow::WindowOps : public QObject, public MainWindowOps {
public:
    explicit WindowOps(QWidget* window) : window_(window) {
        if (QWindow* handle = window ? window->windowHandle() : nullptr) {
            handle->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            auto* handle = qobject_cast<QWindow*>(watched);
            if (handle && handle->isExposed()) {
                ApplyPendingAbove();
                // The frame of the normal window, known before the user first maximises it.
                if (IsNormal()) {
                    Frame();
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

    bool IsLive() const override { return window_ != nullptr; }
    bool IsVisible() const override { return window_ && window_->isVisible(); }

    std::optional<Rect> WindowRect() const override {
        if (!window_) {
            return std::nullopt;
        }
        const QRect r = window_->geometry();
        const double ratio = Ratio();
        const Rect client{Px(r.left(), ratio), Px(r.top(), ratio), Px(r.left() + r.width(), ratio),
                          Px(r.top() + r.height(), ratio)};
        return OuterAround(client, Frame());
    }

    std::optional<Rect> NearestWorkArea() const override {
        const QScreen* screen = window_ ? window_->screen() : QGuiApplication::primaryScreen();
        if (!screen) {
            return std::nullopt;
        }
        const QRect a = screen->availableGeometry();
        const double ratio = screen->devicePixelRatio();
        return Rect{Px(a.left(), ratio), Px(a.top(), ratio), Px(a.left() + a.width(), ratio),
                    Px(a.top() + a.height(), ratio)};
    }

    FrameExtents Frame() const override {
        if (!window_) {
            return {};
        }
        if (x11::Available()) {
            // A window that has been on screen has its frame already; one that has not asks.
            const FrameExtents frame = x11::FrameExtentsOf(window_, x11::kFrameAnswerWait);
            if (IsNormal() && window_->isVisible()) {
                normalFrame_ = frame;
            }
            return frame;
        }
        // Another platform of the toolkit: the frame it says it draws.
        const QRect frame = window_->frameGeometry();
        const QRect client = window_->geometry();
        const double ratio = Ratio();
        return FrameExtents{
            Px(client.left() - frame.left(), ratio), Px(frame.right() - client.right(), ratio),
            Px(client.top() - frame.top(), ratio), Px(frame.bottom() - client.bottom(), ratio)};
    }

    void SetClientRect(const Rect& client) override {
        if (!window_) {
            return;
        }
        const double ratio = Ratio();
        const auto l = [ratio](int32_t v) { return static_cast<int>(std::lround(v / ratio)); };
        TopLevelWindow::MoveClient(
            window_, QRect(l(client.left), l(client.top), std::max(1, l(client.width())),
                           std::max(1, l(client.height()))));
    }

    std::optional<Rect> NormalClientRect() const override {
        if (!window_) {
            return std::nullopt;
        }
        QRect r = window_->geometry();
        if (!IsNormal() && !window_->normalGeometry().isEmpty()) {
            r = window_->normalGeometry();
        }
        const double ratio = Ratio();
        return Rect{Px(r.left(), ratio), Px(r.top(), ratio), Px(r.left() + r.width(), ratio),
                    Px(r.top() + r.height(), ratio)};
    }
    // The window manager draws a maximised window with a frame of its own (openbox: no borders,
    // no bottom handle), so the frame of the normal window is the one last seen while it was
    // normal.
    FrameExtents NormalFrame() const override {
        if (IsNormal() || !normalFrame_) {
            return Frame();
        }
        return *normalFrame_;
    }
    bool IsMaximized() const override { return window_ && window_->isMaximized(); }
    bool IsMinimized() const override { return window_ && window_->isMinimized(); }
    void SetMaximized(bool maximized) override {
        if (window_) {
            const Qt::WindowStates s = window_->windowState();
            window_->setWindowState(maximized ? (s | Qt::WindowMaximized)
                                              : (s & ~Qt::WindowMaximized));
        }
    }

    void SetTopmost(bool topmost) override {
        above_ = topmost;
        if (window_ && window_->isVisible()) {
            x11::RequestAbove(window_, topmost);
        }
    }

    // A window that is not on screen takes the state when it is shown: the toolkit rewrites
    // the window's state when it maps it, so the request has to come after that.
    void ApplyPendingAbove() {
        if (window_ && above_) {
            x11::RequestAbove(window_, true);
        }
    }

    void Restore() override {
        if (window_ && (window_->windowState() & Qt::WindowMinimized)) {
            window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
        }
    }
    void Show() override {
        if (window_) {
            window_->show();
        }
    }
    void Hide() override {
        if (window_) {
            window_->hide();
        }
    }
    void Activate() override {
        if (!window_) {
            return;
        }
        window_->raise();
        window_->activateWindow();
        x11::RequestActivation(window_);
    }

private:
    bool IsNormal() const { return window_ && !window_->isMaximized() && !window_->isMinimized(); }
    double Ratio() const {
        const QScreen* screen = window_ ? window_->screen() : nullptr;
        return screen ? screen->devicePixelRatio() : 1.0;
    }
    static int32_t Px(int v, double ratio) { return static_cast<int32_t>(std::lround(v * ratio)); }

    QPointer<QWidget> window_;
    bool above_ = false;
    mutable std::optional<FrameExtents> normalFrame_;
};

HostWindow::HostWindow(const engine::Project& project) : project_(project) {}

HostWindow::~HostWindow() {
    OnDestroyWindow();
}

bool HostWindow::OnCreate() {
    if (!TopLevelWindow::OnCreate()) {
        return false;
    }
    ops_ = std::make_unique<WindowOps>(NativeHandle());
    ProcessMainWindow().mainWindow = ops_.get();
    NativeHandle()->setMinimumSize(kMainWindowMinimumSize.width, kMainWindowMinimumSize.height);

    const Rect client = ClientArea();
    controller_.reset();
    controller_ =
        std::make_unique<engine::ViewController>(client.width(), client.height(), project_);
    engine::Engine* engine = controller_->engine();
    if (!engine || !controller_->view()) {
        failure_ = controller_ ? "the application module could not be started" : "no engine";
        return false;
    }
    engine->setTopLevelWindow(NativeHandle());

    RegisterPlatformPlugins(engine);
    AttachContentView(controller_->view());
    RegisterClipboardSecure(engine->messenger(), NativeHandle());
    RegisterStartupTaskChannel(engine->messenger());

    auto channel =
        std::make_unique<engine::MethodChannel>(engine->messenger(), kDesktopShellChannelName);
    channel->SetMethodCallHandler(
        [](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            HandleDesktopShellCall(call, std::move(result), PostQuit);
        });
    DesktopShellChannelSlot() = std::move(channel);

    engine->SetNextFrameCallback([this]() { ShowNormal(); });
    controller_->ForceRedraw();
    return true;
}

void HostWindow::OnDestroyWindow() {
    MainWindowState& state = ProcessMainWindow();
    state.mainWindow = nullptr;
    state.hasSavedWindowRect = false;
    DesktopShellChannelSlot().reset();
    // The clipboard channel is kept across hiding and showing, but it names the engine's
    // messenger, so it cannot outlive the engine.
    ReleaseClipboardSecure();
    ReleaseStartupTaskChannel();
    controller_.reset();
    ops_.reset();
}

std::optional<bool> HostWindow::HandleEvent(QEvent* event) {
    if (event->type() == QEvent::Close && EndingLoop()) {
        return std::nullopt;  // the loop is ending: the window may close
    }
    if (event->type() == QEvent::Close) {
        // A close request never destroys the window.
        event->ignore();
        engine::MethodChannel* channel = DesktopShellChannel();
        switch (DecideClose(ProcessMainWindow().deferCloseForTip, channel != nullptr)) {
            case CloseAction::kSendCloseToTray:
                channel->InvokeMethod(channels::desktop_shell::kCloseToTray);
                break;
            case CloseAction::kHide:
                if (NativeHandle()) {
                    NativeHandle()->hide();
                }
                break;
        }
        return true;
    }
    if (event->type() == engine::TrayIconEvent::eventType() &&
        static_cast<engine::TrayIconEvent*>(event)->action() ==
            engine::TrayIconEvent::Action::kLeftButtonUp) {
        // Shown here, not by the module, so a click works even while the module is busy; the
        // tray plugin still sees the event below.
        ShowMainWindow(ProcessMainWindow());
    }
    engine::Engine* engine = controller_ ? controller_->engine() : nullptr;
    if (engine) {
        if (auto answer = engine->HandleTopLevelWindowEvent(NativeHandle(), event)) {
            return answer;
        }
        if (event->type() == QEvent::ApplicationFontChange) {
            engine->ReloadSystemFonts();
        }
    }
    return TopLevelWindow::HandleEvent(event);
}

}  // namespace runner
