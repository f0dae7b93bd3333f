#include "theme/app_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <optional>
#include <unordered_map>

#include "theme/app_theme.h"

namespace app {

namespace {

constexpr const char* kFamily = "Material Icons";

QString FindFamily() {
    // Asked first: this fills the font database from the font configuration. A font added after
    // that takes the place of what it registered under the same family and style.
    const bool known = QFontDatabase::families().contains(QString::fromLatin1(kFamily));
    // The file the system package installs, also when the font configuration knows the family:
    // it lists the package's compressed copies (WOFF, WOFF2) under the same name, and the one
    // drawn would be the WOFF2 file, which FreeType decompresses before the first icon (some
    // 10 ms of every start on one core).
    const QString path = QStringLiteral(
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
    if (QFile::exists(path)) {
        const int id = QFontDatabase::addApplicationFont(path);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            return families.first();
        }
    }
    return known ? QString::fromLatin1(kFamily) : QString();
}

// An icon's glyph and the font that holds it.
struct IconGlyph {
    QRawFont font;
    quint32 index = 0;
};

// The font turns an icon's name into its glyph by a ligature: the name is shaped once, in the
// one size the font database is asked for. Every other size is that font scaled by itself:
// asking the database for a size it has not made yet matches the family against all the
// installed fonts again (some 0.4 ms a size, a dozen sizes in every start), and the scaled font
// keeps the matched font's rendering settings, so the pixels are the same. Nothing when the name
// makes no single glyph (no such icon): such a name is drawn as text.
std::optional<IconGlyph> GlyphFor(const QString& fontFamily, const QString& name) {
    static QHash<QString, std::optional<IconGlyph>> known;
    if (const auto it = known.constFind(name); it != known.cend()) {
        return *it;
    }
    QFont font(fontFamily);
    font.setPixelSize(24);
    font.setStyleStrategy(QFont::NoFontMerging);
    QTextLayout layout(name, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    std::optional<IconGlyph> glyph;
    if (runs.size() == 1 && runs.front().glyphIndexes().size() == 1) {
        glyph = IconGlyph{runs.front().rawFont(), runs.front().glyphIndexes().front()};
    }
    if (known.isEmpty()) {
        // Fonts go with the application that made them.
        qAddPostRoutine([] { known.clear(); });
    }
    known.insert(name, glyph);
    return glyph;
}

// Where text centred in a size-by-size square puts the glyph: its advance centred across, the
// font's line (ascent and descent) centred down, the glyph on the line's baseline.
void DrawGlyph(QPainter& painter, IconGlyph glyph, int size) {
    glyph.font.setPixelSize(size);
    const QList<QPointF> advances = glyph.font.advancesForGlyphIndexes({glyph.index});
    const qreal advance = advances.isEmpty() ? 0 : advances.front().x();
    QGlyphRun run;
    run.setRawFont(glyph.font);
    run.setGlyphIndexes({glyph.index});
    run.setPositions({QPointF()});
    const qreal line = glyph.font.ascent() + glyph.font.descent();
    painter.drawGlyphRun(QPointF((size - advance) / 2, (size - line) / 2 + glyph.font.ascent()),
                         run);
}

}  // namespace

QString AppIcons::family() {
    static const QString family = FindFamily();
    return family;
}

QPixmap AppIcons::pixmap(const QString& name, const QColor& color, int size,
                         qreal devicePixelRatio) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio
                        : qApp               ? qApp->devicePixelRatio()
                                             : 1.0;
    // The screens ask for the same few dozen icons again and again (every card's buttons,
    // every drag handle): each is drawn once and shared.
    struct Key {
        QString name;
        QRgb color;
        int size;
        qreal ratio;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return qHashMulti(0, key.name, key.color, key.size, key.ratio);
        }
    };
    static std::unordered_map<Key, QPixmap, KeyHash> drawn;
    const Key key{name, color.rgba(), size, ratio};
    if (const auto it = drawn.find(key); it != drawn.end()) {
        return it->second;
    }
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    const QString fontFamily = family();
    if (!fontFamily.isEmpty()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setPen(color);
        if (const std::optional<IconGlyph> glyph = GlyphFor(fontFamily, name)) {
            DrawGlyph(painter, *glyph, size);
        } else {
            QFont font(fontFamily);
            font.setPixelSize(size);
            font.setStyleStrategy(QFont::NoFontMerging);
            painter.setFont(font);
            painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, name);
        }
    }
    if (drawn.empty()) {
        // Pixmaps go with the application that drew them.
        qAddPostRoutine([] { drawn.clear(); });
    }
    drawn.emplace(key, pixmap);
    return pixmap;
}

QIcon AppIcons::icon(const QString& name, const QColor& color, int size) {
    QIcon icon;
    icon.addPixmap(pixmap(name, color, size), QIcon::Normal);
    icon.addPixmap(pixmap(name, color, size), QIcon::Active);
    icon.addPixmap(pixmap(name, AppTheme::lightTheme().outline, size), QIcon::Disabled);
    return icon;
}

QLabel* AppIcons::label(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap(name, color, size));
    label->setFixedSize(size, size);
    label->setAccessibleName(name);
    return label;
}

}  // namespace app
