/*
 * Lays out a page's title row, an optional subtitle under it and a group of actions at the end.
 * The two inner layouts, leading_ and actions_, start empty and are filled through addLeading()
 * and addAction().
 */
#include "widgets/page_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/app_style.h"
#include "theme/app_theme.h"

namespace app {

PageHeader::PageHeader(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PageHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    title_ = AppStyle::label(title, 26, this, QFont::Bold);
    title_->setObjectName(QStringLiteral("pageTitle"));
    titleRow->addWidget(title_);
    leading_ = new QHBoxLayout();
    leading_->setSpacing(8);
    titleRow->addLayout(leading_);
    // The stretch keeps the chips right beside the title instead of spreading them over the row.
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    subtitle_ = AppStyle::label(QString(), 14, this, QFont::Normal,
                                AppTheme::lightTheme().onSurfaceVariant);
    subtitle_->setObjectName(QStringLiteral("pageSubtitle"));
    subtitle_->setWordWrap(true);
    // Stays hidden until setSubtitle() brings a text, so it takes no height.
    subtitle_->hide();
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    actions_ = new QHBoxLayout();
    actions_->setSpacing(4);
    row->addLayout(actions_);
}

void PageHeader::setTitle(const QString& title) {
    title_->setText(title);
}

void PageHeader::setSubtitle(const QString& subtitle) {
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void PageHeader::addLeading(QWidget* widget) {
    // The header becomes the parent and deletes the widget with itself; the pointer must not be
    // null.
    widget->setParent(this);
    leading_->addWidget(widget);
}

void PageHeader::addAction(QWidget* widget) {
    // Actions line up in the order they are added, centred against the title block.
    widget->setParent(this);
    actions_->addWidget(widget, 0, Qt::AlignVCenter);
}

}  // namespace app
