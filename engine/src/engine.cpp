#include "engine/engine.h"

#include <dlfcn.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QMetaObject>
#include <QScreen>
#include <cmath>

namespace engine {

class Engine::Registrar : public PluginRegistrar {
public:
    Registrar(Engine* engine, std::string name) : engine_(engine), name_(std::move(name)) {}
    const std::string& pluginName() const override { return name_; }
    BinaryMessenger* messenger() override { return engine_->messenger(); }
    QWidget* window() override { return engine_->topLevelWindow(); }
    int AddTopLevelWindowEventDelegate(TopLevelWindowEventDelegate delegate) override {
        const int id = engine_->nextDelegateId_++;
        engine_->delegates_.emplace_back(id, std::move(delegate));
        return id;
    }
    void RemoveTopLevelWindowEventDelegate(int id) override {
        auto& list = engine_->delegates_;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->first == id) {
                list.erase(it);
                return;
            }
        }
    }

private:
    Engine* engine_;
    std::string name_;
};

View::View(Engine* engine) : engine_(engine) {
    setAttribute(Qt::WA_NoSystemBackground, false);
    // The view takes the keys when the program gives it the focus, and a click on a part of the
    // root view that takes no focus of its own lands here, but Tab passes it by: it draws nothing
    // that could show the focus, so as a stop it would hide where the focus is.
    setFocusPolicy(Qt::ClickFocus);
}

View::~View() = default;

void View::setRootView(QWidget* root) {
    if (root_ && root_ != root) {
        delete root_.data();
    }
    root_ = root;
    if (root) {
        root->setParent(this);
        root->setGeometry(rect());
        root->show();
    }
    scheduleFrame();
}

void View::scheduleFrame() {
    if (frameScheduled_) {
        return;
    }
    frameScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this]() {
            frameScheduled_ = false;
            produceFrame();
        },
        Qt::QueuedConnection);
}

void View::produceFrame() {
    if (!root_) {
        return;  // nothing to draw yet: no frame
    }
    if (isVisible()) {
        update();
    }
    if (!engine_->waitingForFrame()) {
        return;  // nobody waits for this frame: the screen paints it as usual
    }
    // Draw once offscreen: the window stays hidden until its first frame exists, and a hidden
    // widget is never painted on screen.
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    render(&image);
    engine_->frameProduced();
}

void View::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (root_) {
        root_->setGeometry(rect());
    }
}

Engine::Engine(const Project& project) : project_(project) {
    hub_ = std::make_unique<MessageHub>([](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task),
                                  Qt::QueuedConnection);
    });
    // The module stays loaded until the process ends: objects it made may outlive the view.
    moduleHandle_ = dlopen(project_.modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!moduleHandle_) {
        const char* error = dlerror();
        loadError_ = error ? error : "the module could not be loaded";
        return;
    }
    entry_ = reinterpret_cast<ModuleEntryFunction>(dlsym(moduleHandle_, kModuleEntrySymbol));
    if (!entry_) {
        loadError_ = std::string("the module has no entry ") + kModuleEntrySymbol;
        return;
    }
    loaded_ = true;
}

Engine::~Engine() {
    if (moduleHandle_ && loaded_) {
        auto shutdown =
            reinterpret_cast<ModuleShutdownFunction>(dlsym(moduleHandle_, kModuleShutdownSymbol));
        if (shutdown) {
            shutdown();
        }
    }
    delegates_.clear();
    registrars_.clear();
    hub_.reset();
}

bool Engine::RunModule(View* view) {
    if (!loaded_) {
        return false;
    }
    view_ = view;
    context_.messenger = &hub_->module();
    context_.view = view;
    context_.setRootView = [view](QWidget* root) { view->setRootView(root); };
    context_.arguments = project_.entryArguments();
    context_.dataPath = project_.dataPath();
    context_.assetPath = project_.assetPath();
    context_.startupRefusal = project_.startupRefusal();
    if (!entry_(&context_)) {
        loaded_ = false;
        loadError_ = "the module's entry failed";
        return false;
    }
    return true;
}

BinaryMessenger* Engine::messenger() {
    return &hub_->platform();
}

PluginRegistrar* Engine::GetRegistrarForPlugin(const std::string& pluginName) {
    auto& slot = registrars_[pluginName];
    if (!slot) {
        slot = std::make_unique<Registrar>(this, pluginName);
    }
    return slot.get();
}

std::optional<bool> Engine::HandleTopLevelWindowEvent(QWidget* window, QEvent* event) {
    // Copy: a delegate may remove itself while it runs.
    auto delegates = delegates_;
    for (auto& [id, delegate] : delegates) {
        if (!delegate) {
            continue;
        }
        if (auto answer = delegate(window, event)) {
            return answer;
        }
    }
    return std::nullopt;
}

void Engine::ReloadSystemFonts() {
    ++fontReloads_;
    if (!view_) {
        return;
    }
    // Every widget of the module measures its text again with the fonts now installed.
    QList<QWidget*> widgets = view_->findChildren<QWidget*>();
    widgets.prepend(view_);
    for (QWidget* w : widgets) {
        QEvent change(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(w, &change);
        w->updateGeometry();
        w->update();
    }
}

void Engine::SetNextFrameCallback(std::function<void()> callback) {
    nextFrameCallbacks_.push_back(std::move(callback));
}

void Engine::ForceRedraw() {
    if (view_) {
        view_->scheduleFrame();
    }
}

void Engine::frameProduced() {
    auto callbacks = std::move(nextFrameCallbacks_);
    nextFrameCallbacks_.clear();
    for (auto& cb : callbacks) {
        if (cb) {
            cb();
        }
    }
}

ViewController::ViewController(int width, int height, const Project& project)
    : engine_(std::make_unique<Engine>(project)) {
    if (!engine_->loaded()) {
        return;
    }
    view_ = new View(engine_.get());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    view_->resize(static_cast<int>(std::lround(width / ratio)),
                  static_cast<int>(std::lround(height / ratio)));
    engine_->attachView(view_);
    engine_->RunModule(view_);
}

ViewController::~ViewController() {
    // The module's widgets go first, while the channels they may use still exist.
    delete view_.data();
    engine_.reset();
}

void ViewController::ForceRedraw() {
    if (engine()) {
        engine_->ForceRedraw();
    }
}

}  // namespace engine
