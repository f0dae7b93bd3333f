// A stack of full pages inside one view: push a page on top, go back, replace the top page or
// every page. Only the top page is visible; those below keep their state. The root stack sits
// inside the root wrappers, so pages shown through it keep the update gate, the desktop shell
// host and the lock gate around them.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStackedLayout>
#include <QWidget>
#include <vector>

namespace app {

class RouteStack : public QWidget {
    Q_OBJECT
public:
    explicit RouteStack(QWidget* base = nullptr, QWidget* parent = nullptr);

    // The stack takes ownership of `page`.
    void push(QWidget* page);
    // Removes the top page unless it is the only one; false when nothing was removed.
    bool pop();
    // The top page makes way for `page`.
    void replace(QWidget* page);
    // Every page makes way for `page`, which becomes the only one.
    void replaceAll(QWidget* page);

    QWidget* top() const;
    int depth() const { return static_cast<int>(pages_.size()); }

    // Shows `page` on top and resumes once it has left the stack (gone back, or replaced).
    QCoro::Task<> pushAndWait(QWidget* page);

    // `widget` itself when it is a stack, else the nearest stack above it (the root one for the
    // pages of the shell), or null.
    static RouteStack* of(const QWidget* widget);

signals:
    void changed();
    // `page` has left the stack; it is deleted soon after.
    void pageLeft(QWidget* page);

private:
    void drop(QWidget* page);

    QStackedLayout* layout_;
    std::vector<QPointer<QWidget>> pages_;
};

}  // namespace app
