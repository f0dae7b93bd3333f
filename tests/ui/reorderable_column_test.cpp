// The drag-to-reorder column, driven with plain mouse and key events: the reported positions,
// the long press and what it must leave alone, the tiles' ownership and the scroll area around it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <optional>

#include "support/app/virtual_time.h"
#include "support/wait.h"
#include "theme/app_style.h"
#include "theme/app_theme.h"
#include "widgets/reorderable_column.h"

namespace {

using app::ReorderableColumn;
using Mode = ReorderableColumn::DragMode;
using Move = std::pair<int, int>;

// A card with a title, a text field and a button, `height` pixels high.
QWidget* MakeTile(const QString& title, int height) {
    QFrame* card = app::AppStyle::card(nullptr);
    card->setFixedHeight(height);
    auto* layout = new QVBoxLayout(card);
    auto* label = app::AppStyle::label(title, 14, card, QFont::Bold);
    label->setObjectName(QStringLiteral("title"));
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLineEdit(card));
    row->addWidget(new QPushButton(QStringLiteral("Go"), card));
    layout->addLayout(row);
    layout->addStretch();
    return card;
}

// Tiles of different heights in a column in a window, or in a short scroll area.
struct Fixture {
    // The long press is held in virtual time.
    testsupport::VirtualTime time;
    QWidget window;
    QScrollArea* scroll = nullptr;
    ReorderableColumn* column;
    std::vector<QWidget*> tiles;
    std::vector<Move> reports;
    std::vector<QRect> places;  // the tiles' places before a drag

    explicit Fixture(Mode mode, bool scrolled = false, int tileCount = 4) {
        app::AppTheme::apply(&window);
        auto* layout = new QVBoxLayout(&window);
        column = new ReorderableColumn;
        if (scrolled) {
            scroll = new QScrollArea(&window);
            scroll->setWidgetResizable(true);
            scroll->setWidget(column);
            layout->addWidget(scroll);
        } else {
            layout->addWidget(column);
            layout->addStretch();
        }
        for (int i = 0; i < tileCount; ++i) {
            tiles.push_back(MakeTile(QString(QChar('A' + i)), 90 + 20 * (i % 3)));
        }
        column->setTiles(tiles);
        column->setDragMode(mode);
        column->setOnReorder([this](int from, int to) { reports.emplace_back(from, to); });
        window.resize(360, scrolled ? 300 : 620);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        places = geometries();
    }
    ~Fixture() {
        delete column;  // hands the tiles back
        qDeleteAll(tiles);
    }

    QPoint at(QWidget* widget, QPoint pos = {}) const {
        return column->mapFromGlobal(
            widget->mapToGlobal(pos.isNull() ? widget->rect().center() : pos));
    }
    void pressHandle(int index) { QTest::mousePress(column->handle(index), Qt::LeftButton); }
    void moveTo(QPoint pos) { QTest::mouseMove(column, pos); }
    void release(QPoint pos) { QTest::mouseRelease(column, Qt::LeftButton, {}, pos); }

    // How far tile `from` must travel to land at final place `to`: its bottom edge on the bottom
    // of the tile there when moving down, its top edge on that tile's top when moving up.
    int travel(int from, int to) const {
        const QRect a = places[from];
        const QRect b = places[to];
        return to > from ? b.bottom() - a.bottom() : b.top() - a.top();
    }
    // Lifts tile `from` by its handle and drops it at final place `to`.
    void dragByHandle(int from, int to) {
        const QPoint start = at(column->handle(from));
        pressHandle(from);
        moveTo(start + QPoint(0, to >= from ? 12 : -12));
        EXPECT_TRUE(column->isDragging());
        const QPoint end = start + QPoint(0, travel(from, to));
        moveTo(end);
        EXPECT_EQ(column->dropIndex(), to);
        release(end);
    }
    std::vector<QRect> geometries() const {
        std::vector<QRect> out;
        for (QWidget* tile : tiles) {
            out.push_back(tile->geometry());
        }
        return out;
    }
};

TEST(ReorderableColumnTest, HandleDragsReportTheMoveWithTheTileCountedInItsOldPlace) {
    struct Case {
        int from;
        int to;  // final place
        std::optional<Move> reported;
    };
    const Case cases[] = {
        {0, 1, Move{0, 2}},  // down by one
        {2, 1, Move{2, 1}},  // up by one
        {1, 3, Move{1, 4}},  // down by two, to the last place
        {0, 3, Move{0, 4}},  // first to last
        {3, 0, Move{3, 0}},  // last to first
        {2, 0, Move{2, 0}},  // up by two, to the first place
        {2, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Fixture f(Mode::Handle);
        f.dragByHandle(c.from, c.to);
        EXPECT_FALSE(f.column->isDragging());
        if (c.reported) {
            ASSERT_EQ(f.reports.size(), 1u);
            EXPECT_EQ(f.reports[0], *c.reported);
            EXPECT_EQ(ReorderableColumn::finalIndex(c.reported->first, c.reported->second), c.to);
        } else {
            EXPECT_TRUE(f.reports.empty());
        }
        // The owner reorders; until then the column shows the old order.
        EXPECT_EQ(f.column->tiles(), f.tiles);
        EXPECT_EQ(f.geometries(), f.places);
    }
}

TEST(ReorderableColumnTest, DraggingBackToTheStartOrPressingEscapeReportsNothing) {
    Fixture f(Mode::Handle);
    const std::vector<QRect> before = f.geometries();
    const QPoint start = f.at(f.column->handle(1));
    f.pressHandle(1);
    f.moveTo(start + QPoint(0, 12));
    f.moveTo(start + QPoint(0, f.travel(1, 3)));
    EXPECT_EQ(f.column->dropIndex(), 3);
    EXPECT_EQ(f.tiles[2]->y(), before[1].y()) << "the other tiles make room";
    EXPECT_EQ(f.tiles[3]->y(), before[1].y() + before[2].height() + 12);
    f.moveTo(start);
    EXPECT_EQ(f.column->dropIndex(), 1);
    f.release(start);
    EXPECT_TRUE(f.reports.empty());

    f.pressHandle(0);
    f.moveTo(start + QPoint(0, 200));
    ASSERT_TRUE(f.column->isDragging());
    EXPECT_NE(f.geometries(), before);
    QTest::keyClick(&f.window, Qt::Key_Escape);
    EXPECT_FALSE(f.column->isDragging());
    EXPECT_EQ(f.geometries(), before);
    f.moveTo(start + QPoint(0, 300));
    f.release(start + QPoint(0, 300));
    EXPECT_TRUE(f.reports.empty()) << "the rest of a cancelled drag does nothing";
}

TEST(ReorderableColumnTest, HandlesSitAtTheLeadingEdge) {
    Fixture f(Mode::Handle);
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        f.window.setLayoutDirection(direction);
        QApplication::processEvents();
        for (int i = 0; i < f.column->count(); ++i) {
            const QRect handle = f.column->handle(i)->geometry();
            const QRect tile = f.tiles[i]->geometry();
            EXPECT_EQ(handle.width(), ReorderableColumn::kHandleWidth);
            EXPECT_EQ(handle.top(), tile.top());
            if (direction == Qt::LeftToRight) {
                EXPECT_EQ(handle.left(), 0);
                EXPECT_EQ(tile.left(), handle.right() + 1);
            } else {
                EXPECT_EQ(handle.right(), f.column->width() - 1);
                EXPECT_EQ(tile.right() + 1, handle.left());
            }
        }
    }
    f.dragByHandle(3, 1);
    EXPECT_EQ(f.reports, (std::vector<Move>{{3, 1}})) << "right to left";

    f.column->setDragMode(Mode::LongPress);
    EXPECT_EQ(f.column->handle(0), nullptr);
    EXPECT_EQ(f.tiles[0]->width(), f.column->width());
}

// An owner that shows a long column in part gives handles only to the tiles in and near its view.
TEST(ReorderableColumnTest, AHandleBandGivesHandlesOnlyToTheTilesReachingIntoIt) {
    Fixture f(Mode::Handle, false, 6);  // tiles at 0, 102, 224, 366, 468 and 590
    f.column->setHandleBand(230, 470);
    const auto withHandles = [&f] {
        std::vector<int> indexes;
        for (int i = 0; i < f.column->count(); ++i) {
            if (QWidget* handle = f.column->handle(i)) {
                EXPECT_EQ(handle->y(), f.tiles[i]->y()) << "tile " << i;
                EXPECT_TRUE(handle->isVisible()) << "tile " << i;
                indexes.push_back(i);
            }
        }
        return indexes;
    };
    EXPECT_EQ(withHandles(), (std::vector<int>{2, 3, 4}));
    int shownHandles = 0;
    for (QLabel* label : f.column->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        shownHandles += label->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(shownHandles, 3) << "the others wait, hidden, for tiles that come into the band";

    f.dragByHandle(3, 2);
    EXPECT_EQ(f.reports, (std::vector<Move>{{3, 2}})) << "the tile's own index, not its handle's";

    // The band moves while a handle is held: the held one stays until the press ends.
    QWidget* held = f.column->handle(4);
    f.pressHandle(4);
    f.column->setHandleBand(0, 100);
    EXPECT_EQ(f.column->handle(4), held);
    f.release(f.at(held));
    EXPECT_EQ(withHandles(), (std::vector<int>{0}));
}

TEST(ReorderableColumnTest, TilesAreSpacedAndHonourTheirHeights) {
    Fixture f(Mode::None);
    for (int i = 0; i + 1 < f.column->count(); ++i) {
        EXPECT_EQ(f.tiles[i + 1]->y(), f.tiles[i]->geometry().bottom() + 1 + 12);
    }
    EXPECT_EQ(f.column->heightForWidth(300), 90 + 110 + 130 + 90 + 3 * 12);
    f.column->setSpacing(4);
    EXPECT_EQ(f.tiles[1]->y(), 90 + 4);
}

// Tiles the owner hid (a column keeps left-out tiles hidden, and hands them back so) stand at
// their own height as soon as setTiles returns, before any event is handled: an owner measuring
// the column at once finds them where they will be drawn.
TEST(ReorderableColumnTest, HiddenTilesGivenAgainStandAtTheirHeightAtOnce) {
    Fixture f(Mode::Handle);
    f.column->setKeepsLeftOutTiles(true);
    const std::vector<QWidget*> all = f.tiles;
    f.column->setTiles({all[0]});
    ASSERT_TRUE(all[1]->isHidden());
    f.column->setTiles(all);
    int y = 0;
    for (QWidget* tile : all) {
        SCOPED_TRACE(tile->findChild<QLabel*>()->text().toStdString());
        EXPECT_TRUE(tile->isVisible());
        EXPECT_EQ(tile->y(), y);
        EXPECT_EQ(tile->height(), tile->maximumHeight());
        y += tile->height() + 12;
    }
    EXPECT_EQ(f.column->heightForWidth(f.column->width()), y - 12);
}

TEST(ReorderableColumnTest, LongPressLiftsATileOnlyAfterHalfASecond) {
    Fixture f(Mode::LongPress);
    EXPECT_EQ(f.column->handle(0), nullptr);
    QWidget* title = f.tiles[0]->findChild<QLabel*>(QStringLiteral("title"));
    const QPoint start = f.at(title);
    QTest::mousePress(title, Qt::LeftButton);
    f.time.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(f.column->isDragging());
    f.moveTo(start + QPoint(0, 3));  // a tremble below the start distance
    f.time.advance(std::chrono::milliseconds(ReorderableColumn::kLongPressMs - 300 - 1));
    EXPECT_FALSE(f.column->isDragging()) << "a millisecond before half a second";
    f.time.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(f.column->isDragging());
    EXPECT_GE(f.time.elapsed().count(), ReorderableColumn::kLongPressMs);
    const QPoint end = start + QPoint(0, f.travel(0, 2));
    f.moveTo(end);
    EXPECT_EQ(f.column->dropIndex(), 2);
    f.release(end);
    EXPECT_EQ(f.reports, (std::vector<Move>{{0, 3}}));

    // A quick press and move is a scroll or a selection: nothing lifts, later or at all.
    f.reports.clear();
    QTest::mousePress(title, Qt::LeftButton);
    f.moveTo(start + QPoint(0, 40));
    f.time.advance(std::chrono::milliseconds(ReorderableColumn::kLongPressMs + 100));
    EXPECT_FALSE(f.column->isDragging());
    f.moveTo(start + QPoint(0, 300));
    f.release(start + QPoint(0, 300));
    EXPECT_TRUE(f.reports.empty());
}

TEST(ReorderableColumnTest, LongPressOnAControlInsideATileLeavesItToTheControl) {
    Fixture f(Mode::LongPress);
    QLineEdit* field = f.tiles[1]->findChild<QLineEdit*>();
    QPushButton* button = f.tiles[2]->findChild<QPushButton*>();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    for (QWidget* control : {static_cast<QWidget*>(field), static_cast<QWidget*>(button)}) {
        SCOPED_TRACE(control->metaObject()->className());
        QTest::mousePress(control, Qt::LeftButton);
        EXPECT_EQ(f.window.focusWidget(), control);
        f.time.advance(std::chrono::milliseconds(ReorderableColumn::kLongPressMs + 100));
        EXPECT_FALSE(f.column->isDragging());
        QTest::mouseRelease(control, Qt::LeftButton);
    }
    EXPECT_EQ(clicks, 1);

    // In handle mode a long press on the tile itself lifts nothing either.
    f.column->setDragMode(Mode::Handle);
    QWidget* title = f.tiles[0]->findChild<QLabel*>(QStringLiteral("title"));
    QTest::mousePress(title, Qt::LeftButton);
    f.time.advance(std::chrono::milliseconds(ReorderableColumn::kLongPressMs + 100));
    EXPECT_FALSE(f.column->isDragging());
    QTest::mouseRelease(title, Qt::LeftButton);
}

TEST(ReorderableColumnTest, SetTilesKeepsTheWidgetsAndHandsBackTheOnesLeftOut) {
    Fixture f(Mode::Handle);
    std::vector<QPointer<QWidget>> alive(f.tiles.begin(), f.tiles.end());
    QLineEdit* field = f.tiles[0]->findChild<QLineEdit*>();
    field->setText(QStringLiteral("typed"));
    QWidget* a = f.tiles[0];
    QWidget* b = f.tiles[1];
    QWidget* c = f.tiles[2];
    QWidget* d = f.tiles[3];

    f.column->setTiles({c, a, d});
    EXPECT_EQ(f.column->tiles(), (std::vector<QWidget*>{c, a, d}));
    EXPECT_LT(c->y(), a->y());
    EXPECT_LT(a->y(), d->y());
    EXPECT_EQ(a->findChild<QLineEdit*>(), field);
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
    EXPECT_TRUE(b->isHidden());
    EXPECT_EQ(b->parentWidget(), nullptr);
    EXPECT_EQ(f.column->handle(3), nullptr);

    f.column->setTiles({b, c, a, d});
    EXPECT_EQ(b->parentWidget(), f.column);
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->y(), 0);

    // A tile its owner deletes, or puts elsewhere, leaves the column.
    f.tiles.erase(f.tiles.begin() + 2);
    delete c;
    QWidget elsewhere;
    d->setParent(&elsewhere);
    EXPECT_EQ(f.column->tiles(), (std::vector<QWidget*>{b, a}));
    d->setParent(nullptr);
    EXPECT_TRUE(alive[0] && alive[1] && !alive[2] && alive[3]) << "the column deleted none";
}

// Two columns side by side on one host: tiles go from one to the other in either order of the
// calls without leaving the host (a new parent would style them anew), stand where their column
// stands, are hidden only when no column holds them, grow their column when they grow, and a
// handle still drags them.
TEST(ReorderableColumnTest, ColumnsSharingAHostHandTilesOverWithoutANewParent) {
    testsupport::VirtualTime time;
    QWidget window;
    app::AppTheme::apply(&window);
    auto* host = new QWidget(&window);
    auto* left = new ReorderableColumn(host);
    auto* right = new ReorderableColumn(host);
    for (ReorderableColumn* column : {left, right}) {
        column->setTileHost(host);
        column->setDragMode(Mode::Handle);
    }
    std::vector<QWidget*> tiles;
    for (int i = 0; i < 4; ++i) {
        tiles.push_back(MakeTile(QString(QChar('A' + i)), 100));
    }
    QWidget* a = tiles[0];
    QWidget* b = tiles[1];
    QWidget* c = tiles[2];
    QWidget* d = tiles[3];
    std::vector<Move> reports;
    left->setOnReorder([&](int from, int to) { reports.emplace_back(from, to); });
    window.resize(700, 600);
    host->setGeometry(0, 0, 700, 600);
    left->setGeometry(0, 0, 340, 400);
    right->setGeometry(360, 10, 340, 400);
    left->setTiles({a, c});
    right->setTiles({b, d});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (QWidget* tile : tiles) {
        EXPECT_EQ(tile->parentWidget(), host);
    }
    EXPECT_EQ(b->geometry().topLeft(), QPoint(360 + ReorderableColumn::kHandleWidth, 10))
        << "where its column stands";

    struct Case {
        const char* name;
        bool leftFirst;
        std::vector<QWidget*> left, right;
    } cases[] = {
        {"b moves left, the left column set first", true, {a, b, c}, {d}},
        {"b moves back right, the left column set first", true, {a, c}, {b, d}},
        {"c moves right, the left column set first", true, {a}, {b, c, d}},
        {"c moves back left, the right column set first", false, {a, c}, {b, d}},
        {"d leaves both", false, {a, c}, {b}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.leftFirst) {
            left->setTiles(k.left);
            right->setTiles(k.right);
        } else {
            right->setTiles(k.right);
            left->setTiles(k.left);
        }
        EXPECT_EQ(left->tiles(), k.left);
        EXPECT_EQ(right->tiles(), k.right);
        for (QWidget* tile : tiles) {
            const bool held = std::count(k.left.begin(), k.left.end(), tile) +
                              std::count(k.right.begin(), k.right.end(), tile);
            EXPECT_EQ(tile->parentWidget(), host);
            EXPECT_EQ(tile->isVisible(), held) << tile->findChild<QLabel*>()->text().toStdString();
        }
    }
    EXPECT_EQ(c->geometry().topLeft(), QPoint(ReorderableColumn::kHandleWidth, 100 + 12));

    // A tile that grows moves the ones below it.
    a->setFixedHeight(160);
    ASSERT_TRUE(testsupport::waitFor([&] { return c->y() == 160 + 12; }));

    // The handle drags: A below C.
    QWidget* handle = left->handle(0);
    ASSERT_NE(handle, nullptr);
    const QPoint start = left->mapFromGlobal(handle->mapToGlobal(handle->rect().center()));
    QTest::mousePress(handle, Qt::LeftButton);
    QTest::mouseMove(left, start + QPoint(0, 12));
    ASSERT_TRUE(left->isDragging());
    QTest::mouseMove(left, QPoint(start.x(), 160 + 12 + 100));
    QTest::mouseRelease(left, Qt::LeftButton, {}, QPoint(start.x(), 160 + 12 + 100));
    EXPECT_EQ(reports, (std::vector<Move>{{0, 2}}));

    delete left;
    EXPECT_EQ(a->parentWidget(), host) << "the host's tiles stay the owner's";
    for (QWidget* tile : tiles) {
        delete tile;
    }
}

TEST(ReorderableColumnTest, InAScrollAreaTheWheelScrollsAndADragNearTheEdgeScrollsOn) {
    Fixture f(Mode::LongPress, /*scrolled=*/true, 8);
    QScrollBar* bar = f.scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    QWidget* title = f.tiles[1]->findChild<QLabel*>(QStringLiteral("title"));
    const QPoint pos = title->rect().center();
    QWheelEvent wheel(pos, title->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);  // as from the window system: it travels up
    qApp->notify(title, &wheel);  // sendEvent would make it synthetic, which stays put
    EXPECT_GT(bar->value(), 0);
    bar->setValue(0);

    QWidget* first = f.tiles[0]->findChild<QLabel*>(QStringLiteral("title"));
    QTest::mousePress(first, Qt::LeftButton);
    f.time.advance(std::chrono::milliseconds(ReorderableColumn::kLongPressMs + 100));
    ASSERT_TRUE(f.column->isDragging());
    QWidget* viewport = f.scroll->viewport();
    const QPoint nearBottom = f.column->mapFromGlobal(
        viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() - 5)));
    f.moveTo(nearBottom);
    QTest::qWait(400);
    EXPECT_GT(bar->value(), 0);
    const int landed = f.column->dropIndex();
    EXPECT_GT(landed, 1) << "the drop place follows the scrolled content";
    const QPoint end = f.column->mapFromGlobal(
        viewport->mapToGlobal(QPoint(viewport->width() / 2, viewport->height() / 2)));
    f.release(end);
    ASSERT_EQ(f.reports.size(), 1u);
    EXPECT_EQ(f.reports[0].first, 0);
}

}  // namespace
