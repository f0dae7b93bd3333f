// The camera module, data/camera.so: the first camera through QtMultimedia, its picture in a
// video widget and, a few times a second, as an image for the scanner to read.
#include <QCamera>
#include <QElapsedTimer>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include "widgets/camera_module.h"

namespace {

// Owns the camera and capture session behind the opaque handle the module's functions pass around.
// Its two connections turn Qt signals into calls of the caller's function pointers, each given the
// caller's context back.
class Feed : public QObject {
public:
    Feed(QWidget* parent, const QCameraDevice& device, int frameIntervalMs,
         app::CameraModuleEvents events)
        : view_(new QVideoWidget(parent)),
          camera_(new QCamera(device, this)),
          intervalMs_(frameIntervalMs),
          events_(events) {
        view_->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
        session_.setCamera(camera_);
        session_.setVideoOutput(view_);
        connect(camera_, &QCamera::errorOccurred, this,
                [this](QCamera::Error error, const QString& text) {
                    if (error != QCamera::NoError && events_.failed) {
                        events_.failed(events_.context, text);
                    }
                });
        connect(view_->videoSink(), &QVideoSink::videoFrameChanged, this,
                [this](const QVideoFrame& frame) {
                    // The timer is invalid until the first frame, which therefore passes at once.
                    // With an interval of 250 ms and a frame every 33 ms, the next to pass comes
                    // at 264 ms; those between return before the costly image conversion.
                    if (since_.isValid() && since_.elapsed() < intervalMs_) {
                        return;
                    }
                    since_.start();
                    if (events_.frame) {
                        events_.frame(events_.context, frame.toImage());
                    }
                });
    }
    // The view may have gone with its parent already.
    ~Feed() override {
        camera_->stop();
        delete view_.data();
    }

    QVideoWidget* view() const { return view_; }
    QCamera* camera() const { return camera_; }

private:
    // The view belongs to the parent widget while this object does not, so either may be destroyed
    // first; the pointer turns null if the view goes.
    QPointer<QVideoWidget> view_;
    QMediaCaptureSession session_;
    QCamera* camera_;
    QElapsedTimer since_;
    int intervalMs_;
    app::CameraModuleEvents events_;
};

// Returns null when there is no camera. Otherwise the result has no QObject parent, and the caller
// must hand it to Close.
void* Open(QWidget* parent, int frameIntervalMs, app::CameraModuleEvents events) {
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty()) {
        return nullptr;
    }
    return new Feed(parent, cameras.front(), frameIntervalMs, events);
}

QWidget* View(void* feed) {
    return static_cast<Feed*>(feed)->view();
}

void Start(void* feed) {
    static_cast<Feed*>(feed)->camera()->start();
}

void Stop(void* feed) {
    static_cast<Feed*>(feed)->camera()->stop();
}

void Close(void* feed) {
    delete static_cast<Feed*>(feed);
}

}  // namespace

// C linkage keeps the exported name unmangled, so it can be looked up by that name. The static
// table outlives the call.
extern "C" __attribute__((visibility("default"))) const app::CameraModule* BrantholmCameraModule() {
    static const app::CameraModule module{
        app::CameraModule::kVersion, Open, View, Start, Stop, Close};
    return &module;
}
