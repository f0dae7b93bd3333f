/*
 * Carries the adapter's calls over to a table of functions in a separately loaded library, and
 * brings that library's callbacks back as a Qt signal or as the result a coroutine waits for. The
 * library is looked up when the installed factory runs, and its handle stays open from constructor
 * to destructor. A start, its time-out and the callbacks meet in starting_, which stopping
 * empties, while the start number keeps an old start from ending a newer advertisement.
 */
#include "services/sync/module_bluetooth_le_adapter.h"

#include <stdexcept>

#include "services/program_module.h"
#include "services/sync/bluetooth_module.h"
#include "utils/scheduler.h"

namespace app {

namespace {

// The module at `path`, loaded once and kept; null when it is missing, does not load, or is of
// another version.
const BluetoothModule* Load(const QString& path) {
    static QString loadedPath;
    static const BluetoothModule* loaded = nullptr;
    if (loaded && loadedPath == path) {
        return loaded;
    }
    const BluetoothModule* found = loadProgramModule<BluetoothModule>(
        path, kBluetoothModuleSymbol, QStringLiteral("[Bluetooth] no Bluetooth module: "));
    // A failed load is not remembered, so the next call goes to loadProgramModule again.
    if (found) {
        loadedPath = path;
        loaded = found;
    }
    return found;
}

BluetoothAdapterState StateOf(BluetoothModuleState state) {
    switch (state) {
        case BluetoothModuleState::kOn:
            return BluetoothAdapterState::kOn;
        case BluetoothModuleState::kOff:
            return BluetoothAdapterState::kOff;
        case BluetoothModuleState::kUnavailable:
            break;
    }
    return BluetoothAdapterState::kUnavailable;
}

}  // namespace

void ModuleBluetoothLeAdapter::install(const QString& modulePath) {
    setFactory([modulePath]() -> std::unique_ptr<BluetoothLeAdapter> {
        const QString path =
            modulePath.isEmpty() ? programModulePath(kBluetoothModuleFile) : modulePath;
        const BluetoothModule* module = path.isEmpty() ? nullptr : Load(path);
        if (!module) {
            return nullptr;  // the unavailable adapter
        }
        return std::make_unique<ModuleBluetoothLeAdapter>(*module);
    });
}

ModuleBluetoothLeAdapter::ModuleBluetoothLeAdapter(const BluetoothModule& module)
    : module_(module) {
    // The callbacks capture nothing, so the object travels as the context. stateChanged reads
    // adapter_, which is set once open returns, so the module must not call it from inside open.
    BluetoothModuleEvents events;
    events.context = this;
    events.stateChanged = [](void* context) {
        auto* self = static_cast<ModuleBluetoothLeAdapter*>(context);
        emit self->stateChanged(self->state());
    };
    events.advertising = [](void* context) {
        auto* self = static_cast<ModuleBluetoothLeAdapter*>(context);
        if (self->starting_) {
            self->starting_->finish(std::nullopt);
        }
    };
    events.failed = [](void* context, const QString& reason) {
        auto* self = static_cast<ModuleBluetoothLeAdapter*>(context);
        if (self->starting_) {
            self->starting_->finish(reason);
        }
    };
    adapter_ = module_.open(events);
}

ModuleBluetoothLeAdapter::~ModuleBluetoothLeAdapter() {
    module_.close(adapter_);
}

bool ModuleBluetoothLeAdapter::isLeSupported() {
    return module_.leSupported(adapter_);
}

BluetoothAdapterState ModuleBluetoothLeAdapter::state() const {
    return StateOf(module_.state(adapter_));
}

QCoro::Task<> ModuleBluetoothLeAdapter::startAdvertising(LeAdvertisement advertisement) {
    // The adapter may be destroyed while the coroutine is suspended; after the wait its members
    // are reached through this pointer.
    const QPointer<ModuleBluetoothLeAdapter> self(this);
    // This start's outcome; a later start has one of its own.
    const OneShot<std::optional<QString>> started;
    // Has to precede the module's startAdvertising, because a report made inside that call is
    // dropped when starting_ is empty.
    starting_ = started;
    const quint64 start = ++starts_;
    const std::unique_ptr<Scheduler::Pending> timer =
        Scheduler::instance().startOneShot(kStartTimeout, [started] {
            started.finish(QStringLiteral("the Bluetooth stack did not start the advertisement"));
        });
    BluetoothModuleAdvertisement sent;
    sent.serviceUuid = advertisement.serviceUuid;
    sent.manufacturerId = advertisement.manufacturerId;
    sent.manufacturerData = advertisement.manufacturerData;
    sent.includeTxPowerLevel = advertisement.includeTxPowerLevel;
    sent.localName = advertisement.localName;
    module_.startAdvertising(adapter_, sent);
    const std::optional<QString> failure = co_await started;
    // If start 1 is still waiting when start 2 replaces starting_, the callbacks go to start 2 and
    // start 1 ends at its ten-second time-out. By then starts_ is 2, not 1, so start 1 throws but
    // leaves the newer advertisement running.
    if (failure) {
        // Still this start's advertisement: it goes.
        if (self && self->starts_ == start) {
            self->stopAdvertising();
        }
        throw std::runtime_error(failure->toStdString());
    }
}

void ModuleBluetoothLeAdapter::stopAdvertising() {
    // Emptied first, so a callback the module makes while stopping finds no start to finish.
    starting_.reset();
    module_.stopAdvertising(adapter_);
}

void ModuleBluetoothLeAdapter::stopScan() {
    // The program never scans for Bluetooth devices: pairing goes by the QR code.
}

}  // namespace app
