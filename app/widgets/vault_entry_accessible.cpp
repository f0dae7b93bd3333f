/*
 * Gives assistive technology a tree for a vault entry row that paints its lines instead of using
 * child widgets. Qt asks the installed factory for an interface and gets a group for the row,
 * which builds its children from the row's current stops. A painted stop is a small object holding
 * just the row and a stop number, and it asks the row for names, values and positions on demand.
 * These objects are registered with Qt on first use and kept by id, so a stop keeps one identity
 * until the row's interface is destroyed.
 */
#include "widgets/vault_entry_accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWindow>
#include <vector>

#include "widgets/localization_scope.h"
#include "widgets/vault_entry_item.h"

namespace app {

namespace {

using Field = VaultEntryItem::Field;
using Action = VaultEntryItem::Action;

// One painted line or action of a row.
class RowPart : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowPart(VaultEntryItem* row, int stop) : row_(row), stop_(stop) {}

    // False once the row is destroyed or the stop is no longer shown; a client may still hold the
    // part then.
    bool isValid() const override { return row_ && row_->accessibleStopShown(stop_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return row_ && row_->window() ? row_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return row_ ? QAccessible::queryAccessibleInterface(row_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!row_) {
            return {};
        }
        if (t == QAccessible::Name) {
            return row_->accessibleStopName(stop_);
        }
        if (t == QAccessible::Value && !row_->accessibleStopIsAction(stop_)) {
            return row_->accessibleStopValue(stop_);
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!row_) {
            return {};
        }
        // The row answers in its own coordinates, but accessibility clients expect screen
        // positions. With the row at (200, 300) on the screen, a part at (10, 40) is reported at
        // (210, 340), its size unchanged.
        const QRect local = row_->accessibleStopRect(stop_);
        return QRect(row_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override {
        return row_ && row_->accessibleStopIsAction(stop_) ? QAccessible::Button
                                                           : QAccessible::StaticText;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        // Qt knows a single focus for the whole row, so a part has it only while the row does and
        // its current stop is this one.
        s.focused = row_ && row_->hasFocus() && row_->focusedStop() == stop_;
        s.invisible = !isValid();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: with two base classes the action part lies at another address than
        // `this`, and a void pointer cannot correct that later.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    // A click on a line starts its edit; on an action, runs it.
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& name) override {
        if (!isValid()) {
            return;
        }
        if (name == pressAction()) {
            row_->activateAccessibleStop(stop_);
        } else if (name == setFocusAction()) {
            row_->focusAccessibleStop(stop_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<VaultEntryItem> row_;
    int stop_;
};

class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(VaultEntryItem* row) : QAccessibleWidget(row, QAccessible::Grouping) {}
    // The parts have no QObject whose end would remove them from Qt's cache, so they are deleted
    // here by id.
    ~RowAccessible() override {
        for (QAccessible::Id id : parts_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return row()->fields().title;
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return static_cast<int>(children().size()); }
    // The list is rebuilt on each call, so an index holds only until the stops change. With three
    // children, -1 and 3 both give null.
    QAccessibleInterface* child(int index) const override {
        const std::vector<QAccessibleInterface*> all = children();
        return index >= 0 && index < static_cast<int>(all.size()) ? all[index] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const std::vector<QAccessibleInterface*> all = children();
        for (size_t i = 0; i < all.size(); ++i) {
            // Comparing pointers works because a stop or widget yields the same registered
            // interface each time.
            if (all[i] == child) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (QAccessibleInterface* part : children()) {
            if (part->rect().contains(x, y)) {
                return part;
            }
        }
        return nullptr;
    }

    // Creates the part on first request and returns the same one afterwards. The hash is mutable
    // because Qt's const queries end up here.
    QAccessibleInterface* part(int stop) const {
        auto it = parts_.constFind(stop);
        if (it == parts_.constEnd()) {
            it = parts_.insert(stop,
                               QAccessible::registerAccessibleInterface(new RowPart(row(), stop)));
        }
        return QAccessible::accessibleInterface(*it);
    }

private:
    // The cast holds because the factory creates this class for VaultEntryItem objects only.
    VaultEntryItem* row() const { return static_cast<VaultEntryItem*>(widget()); }

    // The painted parts in Tab's order; a line being edited is its editor (and the generate
    // button after the password's).
    std::vector<QAccessibleInterface*> children() const {
        std::vector<QAccessibleInterface*> all;
        for (int stop : row()->accessibleStops()) {
            if (QWidget* editor = row()->accessibleEditorFor(stop)) {
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(editor)) {
                    all.push_back(iface);
                }
                if (QWidget* generate = row()->accessibleGenerateFor(stop)) {
                    all.push_back(QAccessible::queryAccessibleInterface(generate));
                }
                // Skips the painted part, or the line would appear twice while it is edited.
                continue;
            }
            all.push_back(part(stop));
        }
        return all;
    }

    mutable QHash<int, QAccessible::Id> parts_;
};

}  // namespace

QAccessibleInterface* VaultEntryAccessibleFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<VaultEntryItem*>(object)) {
        return new RowAccessible(row);
    }
    // Null lets Qt go on to other factories.
    return nullptr;
}

void InstallVaultEntryAccessibility() {
    // A static local is initialized once, so further calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&VaultEntryAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void NotifyVaultEntryStopFocused(VaultEntryItem* row, int stop) {
    if (!QAccessible::isActive()) {
        return;
    }
    // The cast relies on InstallVaultEntryAccessibility having run before Qt first made an
    // interface for this row; otherwise it would be of another class.
    auto* iface = static_cast<RowAccessible*>(QAccessible::queryAccessibleInterface(row));
    // An open editor is a real widget, whose focus Qt reports itself.
    if (!iface || row->accessibleEditorFor(stop)) {
        return;
    }
    // The event is built from the interface, as a part has no object to name.
    QAccessibleEvent event(iface->part(stop), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

}  // namespace app
