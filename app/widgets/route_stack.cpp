/*
 * Keeps pages_ and the stacked layout in step, with the last entry of pages_ as the page shown. A
 * change updates the list and makes the new page current, then passes any page that left to drop,
 * and emits changed last. The pageLeft signal from drop is what resumes a coroutine waiting in
 * pushAndWait.
 */
#include "widgets/route_stack.h"

#include "utils/one_shot.h"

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
    // Shrinks the list first, so top() below already answers the page underneath: from depth 2,
    // the remaining one.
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
        // An entry is null if its page was deleted elsewhere; drop skips it.
        drop(p);
    }
    emit changed();
}

QCoro::Task<> RouteStack::pushAndWait(QWidget* page) {
    OneShot<bool> gone;
    connect(page, &QObject::destroyed, [gone]() { gone.finish(true); });
    // Connected before push so no departure is missed. A dropped page finishes gone here, then
    // again through destroyed once its deferred deletion runs.
    connect(this, &RouteStack::pageLeft, page, [page, gone](QWidget* left) {
        if (left == page) {
            gone.finish(true);
        }
    });
    push(page);
    co_await gone;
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
    // Receivers still get a live page, since deletion is only scheduled afterwards.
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
