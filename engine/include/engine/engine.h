// The engine that hosts the application module in the program's window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "engine/export.h"
#include "engine/module_entry.h"
#include "engine/plugin_registrar.h"
#include "engine/project.h"

namespace engine {

class Engine;

// The widget the module builds its root view into. Frames are counted when the view has been
// laid out and painted, whether on screen or, before the window is shown, offscreen. It is no
// Tab stop: Tab goes round the root view's controls alone.
class BRANTHOLM_EXPORT View : public QWidget {
    Q_OBJECT
public:
    explicit View(Engine* engine);
    ~View() override;

    // Takes ownership; replaces any earlier root view and schedules a frame.
    void setRootView(QWidget* root);
    QWidget* rootView() const { return root_; }

    void scheduleFrame();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void produceFrame();
    Engine* engine_;
    QPointer<QWidget> root_;
    bool frameScheduled_ = false;
};

class BRANTHOLM_EXPORT Engine : public PluginRegistry {
public:
    // Loads the module named by the project and runs its entry. Check loaded() afterwards.
    explicit Engine(const Project& project);
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool loaded() const { return loaded_; }
    const std::string& loadError() const { return loadError_; }

    // The native side of the channels; the module holds the other side.
    BinaryMessenger* messenger();
    PluginRegistrar* GetRegistrarForPlugin(const std::string& pluginName) override;

    // Offers a top-level window event to the plugins' delegates; the first answer wins.
    std::optional<bool> HandleTopLevelWindowEvent(QWidget* window, QEvent* event);
    void setTopLevelWindow(QWidget* window) { window_ = window; }
    QWidget* topLevelWindow() const { return window_; }

    // Re-reads the system's fonts: every widget of the module lays its text out again.
    void ReloadSystemFonts();
    int fontReloadCount() const { return fontReloads_; }

    // Runs `callback` once, after the next frame has been produced.
    void SetNextFrameCallback(std::function<void()> callback);
    bool waitingForFrame() const { return !nextFrameCallbacks_.empty(); }
    void ForceRedraw();

    View* view() { return view_; }
    void attachView(View* view) { view_ = view; }
    void frameProduced();

    // Starts the module against `view`. Separate from construction so that the view exists
    // before the module's entry runs.
    bool RunModule(View* view);

private:
    class Registrar;
    friend class Registrar;

    Project project_;
    std::unique_ptr<MessageHub> hub_;
    std::map<std::string, std::unique_ptr<Registrar>> registrars_;
    std::vector<std::pair<int, TopLevelWindowEventDelegate>> delegates_;
    int nextDelegateId_ = 1;
    std::vector<std::function<void()>> nextFrameCallbacks_;
    ModuleContext context_;
    void* moduleHandle_ = nullptr;
    ModuleEntryFunction entry_ = nullptr;
    bool loaded_ = false;
    std::string loadError_;
    int fontReloads_ = 0;
    View* view_ = nullptr;
    QPointer<QWidget> window_;
};

// Owns the engine and its view; created at a size in physical pixels.
class BRANTHOLM_EXPORT ViewController {
public:
    ViewController(int width, int height, const Project& project);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // Null when the module could not be loaded or started.
    Engine* engine() { return engine_ && engine_->loaded() ? engine_.get() : nullptr; }
    View* view() { return engine() ? view_ : nullptr; }
    void ForceRedraw();

private:
    std::unique_ptr<Engine> engine_;
    QPointer<View> view_;
};

}  // namespace engine
