#include "widgets/route_stack.h"

#include <QCoreApplication>
#include <coroutine>
#include <memory>

namespace app {

RouteStack::RouteStack(QWidget* base, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("RouteStack"));
    layout_ = new QStackedLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    if (base) {
        push(base);
    }
}

void RouteStack::push(QWidget* page) {
    pages_.emplace_back(page);
    layout_->addWidget(page);
    layout_->setCurrentWidget(page);
    page->setFocus();
    emit changed();
}

bool RouteStack::pop() {
    if (pages_.size() < 2) {
        return false;
    }
    QWidget* page = pages_.back();
    pages_.pop_back();
    layout_->setCurrentWidget(top());
    drop(page);
    emit changed();
    return true;
}

void RouteStack::replace(QWidget* page) {
    QWidget* old = pages_.empty() ? nullptr : pages_.back().data();
    if (!pages_.empty()) {
        pages_.pop_back();
    }
    pages_.emplace_back(page);
    layout_->addWidget(page);
    layout_->setCurrentWidget(page);
    drop(old);
    emit changed();
}

void RouteStack::replaceAll(QWidget* page) {
    std::vector<QPointer<QWidget>> old;
    old.swap(pages_);
    pages_.emplace_back(page);
    layout_->addWidget(page);
    layout_->setCurrentWidget(page);
    for (const QPointer<QWidget>& p : old) {
        drop(p);
    }
    emit changed();
}

namespace {

// The wait for a page to be destroyed; resumes from the event loop.
struct GoneWait {
    struct State {
        bool done = false;
        std::coroutine_handle<> waiting;
    };
    std::shared_ptr<State> state;

    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiting = handle; }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<> RouteStack::pushAndWait(QWidget* page) {
    auto state = std::make_shared<GoneWait::State>();
    auto end = [state]() {
        if (state->done) {
            return;
        }
        state->done = true;
        if (state->waiting) {
            QMetaObject::invokeMethod(
                qApp, [state]() { state->waiting.resume(); }, Qt::QueuedConnection);
        }
    };
    connect(page, &QObject::destroyed, end);
    connect(this, &RouteStack::pageLeft, page, [page, end](QWidget* left) {
        if (left == page) {
            end();
        }
    });
    push(page);
    GoneWait wait{state};
    co_await wait;
}

QWidget* RouteStack::top() const {
    return pages_.empty() ? nullptr : pages_.back().data();
}

void RouteStack::drop(QWidget* page) {
    if (!page) {
        return;
    }
    // The page may be the one whose button asked for the change: it goes once that returns.
    layout_->removeWidget(page);
    page->hide();
    emit pageLeft(page);
    page->deleteLater();
}

RouteStack* RouteStack::of(const QWidget* widget) {
    for (QWidget* w = const_cast<QWidget*>(widget); w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<RouteStack*>(w)) {
            return stack;
        }
    }
    return nullptr;
}

}  // namespace app
