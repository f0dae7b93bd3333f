// What the camera module (data/camera.so) offers the scanner pages, behind plain functions. The
// module holds the camera stack (QtMultimedia, and PulseAudio and the codecs it brings), which a
// start that never scans does not load: camera_feed.h loads the module when a scanner first asks
// for a camera. No class of either side crosses over, only the toolkit's own (QWidget, QImage,
// QString), which both load from the same libraries.
#pragma once

class QImage;
class QString;
class QWidget;

namespace app {

struct CameraModuleEvents {
    void* context = nullptr;
    // A picture of the camera, at most one every frame interval.
    void (*frame)(void* context, const QImage& picture) = nullptr;
    // The camera failed; the feed shows nothing more.
    void (*failed)(void* context, const QString& reason) = nullptr;
};

struct CameraModule {
    static constexpr int kVersion = 1;
    int version = kVersion;
    // The first camera's feed, its picture in a widget made as a child of `parent`, the camera
    // not started yet; null when the machine has no camera.
    void* (*open)(QWidget* parent, int frameIntervalMs, CameraModuleEvents events) = nullptr;
    QWidget* (*view)(void* feed) = nullptr;
    void (*start)(void* feed) = nullptr;
    void (*stop)(void* feed) = nullptr;
    // Stops the camera and deletes the feed with its view.
    void (*close)(void* feed) = nullptr;
};

inline constexpr const char* kCameraModuleFile = "camera.so";
// The module's one export, with C linkage: answers its functions.
inline constexpr const char* kCameraModuleSymbol = "BrantholmCameraModule";
using CameraModuleEntry = const CameraModule* (*)();

}  // namespace app
