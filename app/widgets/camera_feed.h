// The first camera's moving picture for the scanner pages, shown in a widget of its own, with a
// picture handed over a few times a second for reading codes.
//
// The camera stack lives in the camera module beside the program (data/camera.so,
// camera_module.h), loaded the first time a scanner asks for a camera and kept from then on: a
// start loads none of QtMultimedia and the sound and codec libraries it brings. A module that is
// missing or does not load counts as no camera, and says why once in the log.
#pragma once

#include <QImage>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace app {

struct CameraModule;

class CameraFeed {
public:
    struct Events {
        // A picture, at most one every frame interval.
        std::function<void(const QImage&)> frame;
        // The camera failed, with its reason.
        std::function<void(const QString&)> failed;
    };

    // The first camera's feed with its view made as a child of `parent`, not started; null when
    // there is no camera (or no camera module).
    static std::unique_ptr<CameraFeed> openFirstCamera(QWidget* parent,
                                                       std::chrono::milliseconds frameInterval,
                                                       Events events);
    // Stops the camera; the view goes with it.
    ~CameraFeed();
    CameraFeed(const CameraFeed&) = delete;
    CameraFeed& operator=(const CameraFeed&) = delete;

    QWidget* view() const;
    void start();
    void stop();

    // The module's functions to use instead of the camera module's (null: the module again).
    static void setModuleForTesting(const CameraModule* module);

private:
    CameraFeed(const CameraModule* module, std::unique_ptr<Events> events);

    const CameraModule* module_;
    // Where the module's calls land; its address is the module's context.
    std::unique_ptr<Events> events_;
    void* feed_ = nullptr;
};

}  // namespace app
