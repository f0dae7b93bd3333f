#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <iterator>

#include "theme/app_icons.h"

namespace {

// What the font's own text drawing makes of the name, centred in the square: the look the icons
// are meant to have.
QImage DrawnAsText(const QString& name, const QColor& color, int size, qreal ratio) {
    QImage image(QSize(size, size) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QFont font(app::AppIcons::family());
    font.setPixelSize(size);
    font.setStyleStrategy(QFont::NoFontMerging);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
    return image;
}

}  // namespace

TEST(AppIconsTest, AnIconHasThePixelsOfItsNameInTheFontAtEverySize) {
    if (!app::AppIcons::available()) {
        GTEST_SKIP() << "the Material Icons font is not installed";
    }
    struct Case {
        const char* name;
        int size;
        qreal ratio;
    };
    // Sizes the screens use and some they do not, at one and two pixels a point; the last name
    // is no icon and is drawn as its letters, which the font does not have: as nothing.
    const Case cases[] = {
        {"search", 20, 1},        {"close", 18, 1},        {"shield", 64, 1},
        {"visibility", 22, 1},    {"content_copy", 17, 1}, {"drag_indicator", 13, 1},
        {"vpn_key", 33, 1},       {"search_off", 48, 2},   {"delete", 20, 2},
        {"visibility_off", 7, 2}, {"no_such_icon", 24, 1},
    };
    const QColor color(0x33, 0x66, 0x99);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.size << " x" << c.ratio);
        const QImage drawn =
            app::AppIcons::pixmap(QString::fromLatin1(c.name), color, c.size, c.ratio)
                .toImage()
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage expected = DrawnAsText(QString::fromLatin1(c.name), color, c.size, c.ratio);
        ASSERT_EQ(drawn.size(), expected.size());
        QImage empty(drawn.size(), drawn.format());
        empty.fill(Qt::transparent);
        if (&c != &cases[std::size(cases) - 1]) {
            EXPECT_FALSE(drawn == empty) << "nothing was drawn";
        }
        EXPECT_TRUE(drawn == expected) << "the pixels differ from the font's text";
    }
}
