#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <initializer_list>

#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "theme/app_widget_style.h"

namespace {

using app::AppStyle;

struct Themed {
    QWidget root;
    QVBoxLayout* column = new QVBoxLayout(&root);

    Themed() { app::AppTheme::apply(&root); }

    void show() {
        root.resize(480, 600);
        root.show();
        QApplication::processEvents();
    }
};

TEST(AppWidgetStyleTest, ControlsKeepTheirSizesPerVariant) {
    Themed themed;
    auto* plain = new QPushButton(QStringLiteral("Cancel"), &themed.root);
    auto* primary = AppStyle::button(AppStyle::Button::Primary, QStringLiteral("Save"),
                                     &themed.root, QStringLiteral("add"));
    auto* outlined =
        AppStyle::button(AppStyle::Button::Outlined, QStringLiteral("Add Entry"), &themed.root);
    auto* text = AppStyle::button(AppStyle::Button::Text, QStringLiteral("Tips"), &themed.root);
    auto* icon = AppStyle::iconButton(QStringLiteral("delete"), QStringLiteral("Delete"),
                                      &themed.root, {}, 20);
    for (QWidget* widget : std::initializer_list<QWidget*>{plain, primary, outlined, text, icon}) {
        themed.column->addWidget(widget, 0, Qt::AlignLeft);
    }
    themed.show();

    // A label of at least 20 pixels, 8 above and below it, and the border where there is one.
    struct Case {
        const char* behaviour;
        QWidget* widget;
        int height;
    };
    const Case cases[] = {
        {"a plain button has a 1-pixel border", plain, 38},
        {"a filled button has none", primary, 36},
        {"an outlined button has the border", outlined, 38},
        {"a text button has none", text, 36},
        {"an icon button is its icon, 6 pixels around it and 3 more", icon, 20 + 12 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.behaviour);
        EXPECT_EQ(c.widget->height(), c.height);
    }
    EXPECT_EQ(icon->width(), icon->height()) << "round";
    EXPECT_GT(plain->width(), plain->fontMetrics().horizontalAdvance(plain->text()) + 2 * 16)
        << "16 pixels beside the label";
}

// The base style sheet of the window used to give every button a minimum height of its own
// when it was first shown, over the one the page had asked for.
TEST(AppWidgetStyleTest, AButtonKeepsTheMinimumHeightItsPageGaveIt) {
    Themed themed;
    auto* row = new QHBoxLayout();
    themed.column->addLayout(row);
    auto* receive = new QPushButton(QStringLiteral("Ready to receive"), &themed.root);
    auto* scan =
        AppStyle::button(AppStyle::Button::Primary, QStringLiteral("Scan QR Code"), &themed.root);
    for (QPushButton* button : {receive, scan}) {
        button->setMinimumHeight(44);
        row->addWidget(button);
    }
    themed.show();

    EXPECT_EQ(receive->height(), 44);
    EXPECT_EQ(scan->height(), 44);
    EXPECT_EQ(receive->y(), scan->y()) << "side by side, level";
}

TEST(AppWidgetStyleTest, NoStyleSheetLiesOverTheWindow) {
    Themed themed;
    QFrame* card = AppStyle::card(&themed.root);
    auto* inside = new QVBoxLayout(card);
    inside->addWidget(new QLineEdit(card));
    inside->addWidget(AppStyle::button(AppStyle::Button::Primary, QStringLiteral("Add"), card));
    inside->addWidget(
        AppStyle::iconButton(QStringLiteral("delete"), QStringLiteral("Delete"), card));
    themed.column->addWidget(card);
    themed.show();

    // A sheet would make the toolkit keep caches for every widget below it, drawn or not: the
    // controls without a sheet of their own are drawn by the program's style itself.
    EXPECT_TRUE(themed.root.styleSheet().isEmpty());
    const auto widgets = themed.root.findChildren<QWidget*>();
    ASSERT_GE(widgets.size(), 4);
    for (QWidget* widget : widgets) {
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_TRUE(qobject_cast<app::AppWidgetStyle*>(widget->style()));
    }
    EXPECT_GT(card->contentsRect().left(), 0) << "inside the card's border";
}

}  // namespace
