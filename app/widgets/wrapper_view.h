// A view that holds one child and fills itself with it: the root wrappers (update gate, hide-tip
// scope, desktop shell host, lock gate) are built on it.
#pragma once

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace app {

class WrapperView : public QWidget {
public:
    explicit WrapperView(QWidget* child, QWidget* parent = nullptr) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        setChild(child);
    }

    QWidget* child() const { return child_; }

    // Replaces the child (the old one is deleted).
    void setChild(QWidget* child) {
        if (child_) {
            layout()->removeWidget(child_);
            delete child_.data();
        }
        child_ = child;
        if (child) {
            child->setParent(this);
            layout()->addWidget(child);
            child->show();
        }
    }

private:
    QPointer<QWidget> child_;
};

}  // namespace app
