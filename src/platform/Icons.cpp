/*
 * Turns symbol names into icons drawn from the system icon theme as one-colour silhouettes in the
 * palette's text colour. A fixed table maps each symbol name to a theme icon name. tintedPixels
 * takes the theme's drawing, preferring a "-symbolic" variant and otherwise a small one-colour
 * drawing scaled up, or falls back to a lettered glyph; it then tints the image and caches it in
 * QPixmapCache. Icons made by icon() hold a SymbolIconEngine that reads the palette and the
 * optional colour policy each time it paints. Lookups depend on the search paths and theme name
 * that installTheme sets.
 */
#include "platform/Icons.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Maps a symbol name to a theme icon name, and several symbols share one theme name. A symbol
// missing here has no theme icon, and themeIconName gives an empty string for it. The map is built
// once, on first use.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> map = {
        {"mic", "audio-input-microphone"},
        {"mic.fill", "audio-input-microphone"},
        {"mic.badge.plus", "audio-input-microphone"},
        {"music.mic", "audio-input-microphone"},
        {"waveform.badge.mic", "audio-input-microphone"},
        {"play.fill", "media-playback-start"},
        {"play.circle", "media-playback-start"},
        {"play.circle.fill", "media-playback-start"},
        {"pause.fill", "media-playback-pause"},
        {"stop.fill", "media-playback-stop"},
        {"stop.circle.fill", "media-playback-stop"},
        {"record.circle", "media-record"},
        {"record.circle.fill", "media-record"},
        {"largecircle.fill.circle", "media-record"},
        {"speaker.wave.2", "audio-volume-medium"},
        {"speaker.wave.2.fill", "audio-volume-medium"},
        {"speaker.slash", "audio-volume-muted"},
        {"speaker.slash.fill", "audio-volume-muted"},
        {"waveform", "audio-x-generic"},
        {"waveform.badge.plus", "list-add"},
        {"waveform.badge.minus", "list-remove"},
        {"waveform.badge.magnifyingglass", "edit-find"},
        {"music.note", "audio-x-generic"},
        {"music.note.list", "view-media-playlist"},
        {"music.quarternote.3", "audio-x-generic"},
        {"pianokeys", "audio-midi"},
        {"video", "camera-video"},
        {"video.fill", "camera-video"},
        {"video.slash", "camera-off"},
        {"video.badge.checkmark", "camera-ready"},
        {"film", "video-x-generic"},
        {"film.stack", "video-x-generic"},
        {"iphone", "smartphone"},
        {"photo.fill", "image-x-generic"},
        {"photo", "image-x-generic"},
        {"photo.stack", "image-x-generic"},
        {"photo.badge.plus", "insert-image"},
        {"photo.on.rectangle.angled", "insert-image"},
        {"trash", "edit-delete"},
        {"doc.on.doc", "edit-copy"},
        {"doc.text", "text-x-generic"},
        {"doc.text.fill", "text-x-generic"},
        {"doc.text.magnifyingglass", "edit-find"},
        {"folder", "folder"},
        {"folder.badge.plus", "folder-new"},
        {"square.and.arrow.up", "document-export"},
        {"square.and.arrow.up.circle.fill", "document-export"},
        {"square.and.arrow.down", "document-import"},
        {"square.and.arrow.down.on.square", "document-import"},
        {"tray.and.arrow.down", "document-import"},
        {"tray.full.fill", "mail-folder-inbox"},
        {"cloud", "weather-clouds"},
        {"scope", "crosshairs"},
        {"icloud.and.arrow.up", "cloud-upload"},
        {"icloud.and.arrow.down", "cloud-download"},
        {"square.and.pencil", "document-edit"},
        {"arrow.uturn.backward", "edit-undo"},
        {"arrow.uturn.backward.circle", "edit-undo"},
        {"arrow.uturn.forward", "edit-redo"},
        {"arrow.counterclockwise", "view-refresh"},
        {"arrow.clockwise", "view-refresh"},
        {"rotate.right", "object-rotate-right"},
        {"circle.lefthalf.filled", "edit-opacity"},
        {"arrow.up", "go-up"},
        {"arrow.down", "go-down"},
        {"arrow.left", "go-previous"},
        {"arrow.right", "go-next"},
        {"chevron.right", "go-next"},
        {"chevron.right.circle", "go-next"},
        {"chevron.down", "go-down"},
        {"chevron.up", "go-up"},
        {"arrow.up.forward.app", "globe"},
        {"arrow.left.and.right", "transform-move-horizontal"},
        {"arrow.up.and.down.and.arrow.left.and.right", "transform-move"},
        {"square.resize", "transform-scale"},
        {"checkmark", "dialog-ok"},
        {"checkmark.circle", "dialog-ok"},
        {"checkmark.circle.fill", "dialog-ok"},
        {"checkmark.seal", "security-high"},
        {"checkmark.square", "checkbox"},
        {"checkmark.square.fill", "checkbox"},
        {"xmark", "window-close"},
        {"xmark.circle", "window-close"},
        {"xmark.circle.fill", "window-close"},
        {"plus.circle", "list-add"},
        {"plus.circle.fill", "list-add"},
        {"plus.rectangle", "list-add"},
        {"plus.rectangle.on.rectangle", "list-add"},
        {"rectangle.on.rectangle", "window-duplicate"},
        {"exclamationmark.triangle.fill", "data-warning"},
        {"exclamationmark.circle.fill", "data-error"},
        {"wifi.exclamationmark", "network-wireless-disconnected"},
        {"info.circle.fill", "data-information"},
        {"gearshape", "configure"},
        {"slider.horizontal.3", "configure"},
        {"slider.vertical.3", "audio-volume-high"},
        {"sparkles", "tools-wizard"},
        {"wand.and.stars", "tools-wizard"},
        {"sparkle.magnifyingglass", "edit-find"},
        {"text.bubble", "dialog-messages"},
        {"text.bubble.fill", "dialog-messages"},
        {"quote.bubble", "dialog-messages"},
        {"captions.bubble", "media-view-subtitles-symbolic"},
        {"text.quote", "format-text-blockquote"},
        {"text.alignleft", "format-justify-left"},
        {"text.insert", "insert-text"},
        {"character.cursor.ibeam", "insert-text"},
        {"list.bullet", "view-list-details"},
        {"square.grid.2x2", "view-list-icons"},
        {"list.bullet.rectangle", "view-list-details"},
        {"list.clipboard", "view-list-details"},
        {"person.fill", "user-identity"},
        {"person.crop.circle", "user-identity"},
        {"person.crop.circle.badge.exclamationmark", "user-identity"},
        {"hand.point.up.left", "hand"},
        {"hand.raised.fill", "hand"},
        {"hand.tap.fill", "hand"},
        {"hand.draw", "draw-freehand"},
        {"person.2", "system-users"},
        {"person.2.fill", "system-users"},
        {"person.badge.plus", "list-add-user"},
        {"person.badge.key", "dialog-password"},
        {"person.badge.key.fill", "dialog-password"},
        {"antenna.radiowaves.left.and.right", "network-wireless"},
        {"dot.radiowaves.left.and.right", "network-wireless"},
        {"dot.radiowaves.up.forward", "network-wireless"},
        {"bell.fill", "notifications"},
        {"bell.badge.fill", "notifications"},
        {"clock", "chronometer"},
        {"clock.fill", "chronometer"},
        {"hourglass", "chronometer"},
        {"lightbulb", "help-hint"},
        {"lightbulb.fill", "help-hint"},
        {"bookmark", "bookmarks"},
        {"bookmark.fill", "bookmarks"},
        {"internaldrive", "drive-harddisk"},
        {"internaldrive.fill", "drive-harddisk"},
        {"eye.slash", "view-hidden"},
        {"ellipsis.circle", "overflow-menu"},
        {"sidebar.right", "sidebar-expand-right"},
        {"megaphone.fill", "mail-send"},
        {"face.smiling", "face-smile"},
        {"hands.clap", "media-playlist-append"},
        {"cable.connector", "network-connect"},
        {"circle", "choice-round"},
        {"eye", "view-visible"},
        {"scissors", "edit-cut"},
        {"square.split.2x1", "view-split-left-right"},
        {"person.crop.rectangle", "user-identity"},
        {"person.crop.rectangle.stack", "system-users"},
        {"bell", "notifications"},
        {"play", "media-playback-start"},
        {"lightbulb.slash", "view-hidden"},
        {"headphones", "audio-headphones"},
        {"repeat", "media-playlist-repeat"},
        {"square.stack", "view-list-details"},
        {"slider.horizontal.below.rectangle", "distribute-vertical-equal"},
        {"bolt.fill", "flash"},
        {"chevron.left", "go-previous"},
        {"square", "draw-rectangle"},
        {"rectangle", "monitor"},
        {"rectangle.portrait", "smartphone"},
        {"person.badge.shield.checkmark", "security-high"},
        {"clock.badge.checkmark", "chronometer-start"},
        {"tray", "mail-folder-inbox"},
        {"seal", "stickers"},
        {"plus", "list-add"},
        {"info.circle", "help-about"},
        {"power", "application-exit"},
    };
    return map;
}

// The largest size whose drawing the theme keeps in one colour; larger sizes of places, devices and file
// types are full-colour pictures, so a larger symbol is drawn from this size at a higher scale.
constexpr int oneColourSize = 22;

// The file of the theme's one-colour drawing of `iconName` at the small size, empty when there is none:
// "<theme folder>/<context>/22/<name>.svg" in the current theme or a theme it inherits.
QString oneColourFile(const QString& iconName) {
    // Results, empty ones included, are kept for the life of the program and keyed by theme name
    // and icon name. A theme change therefore searches again, but a file added to the same theme
    // later is not seen.
    static QHash<QString, QString> found;
    const QString key = QIcon::themeName() + QLatin1Char('|') + iconName;
    if (const auto it = found.constFind(key); it != found.constEnd()) {
        return *it;
    }
    QString file;
    // Themes are searched breadth first: each theme's Inherits list is appended to the end, and
    // the search stops at the first theme whose folders hold the file.
    QStringList themes{QIcon::themeName()};
    for (int i = 0; i < themes.size() && file.isEmpty(); ++i) {
        for (const QString& root : QIcon::themeSearchPaths()) {
            const QDir theme(root + QLatin1Char('/') + themes[i]);
            if (!theme.exists()) {
                continue;
            }
            // Context folders are tried in name order, so when two contexts hold a drawing of the
            // same name, the alphabetically first one wins.
            for (const QString& context : theme.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                const QString candidate = theme.filePath(
                    QStringLiteral("%1/%2/%3.svg").arg(context).arg(oneColourSize).arg(iconName));
                if (QFile::exists(candidate)) {
                    file = candidate;
                    break;
                }
            }
            if (!file.isEmpty()) {
                break;
            }
            // The index is read only for a root whose copy of the theme lacks the file, so a theme
            // present under several roots has its Inherits read from each of them.
            QSettings index(theme.filePath(QStringLiteral("index.theme")), QSettings::IniFormat);
            for (const QString& inherited :
                 index.value(QStringLiteral("Icon Theme/Inherits")).toStringList()) {
                // Each theme is added once, so themes that inherit from each other in a circle
                // still end the outer loop.
                if (!themes.contains(inherited)) {
                    themes << inherited;
                }
            }
        }
    }
    found.insert(key, file);
    return file;
}

// The theme's one-colour drawing of `iconName`, `px` device pixels square; null when the theme has none.
QImage themeDrawing(const QString& iconName, int px) {
    // A name that already ends in "-symbolic" is used as it is rather than given the suffix twice.
    const QString symbolic =
        iconName.endsWith(QLatin1String("-symbolic")) ? iconName : iconName + QStringLiteral("-symbolic");
    QImage img;
    if (QIcon::hasThemeIcon(symbolic)) {
        img = QIcon::fromTheme(symbolic).pixmap(QSize(px, px), 1.0).toImage();
    } else if (QIcon::hasThemeIcon(iconName)) {
        // Above 22 px the theme's own drawing of a plain icon may be a full-colour picture, so the
        // 22 px one-colour file is used instead. For example, px 48 looks up that file, while px
        // 16 takes the theme's pick directly.
        const QString file = px > oneColourSize ? oneColourFile(iconName) : QString();
        if (!file.isEmpty()) {
            // The small drawing, rendered sharp at the large size.
            img = QIcon(file).pixmap(QSize(px, px), 1.0).toImage();
        } else {
            // Without that file the icon is asked for at no more than 22 px. A 48 px request gets
            // a 22 px image, which the step below scales up to 48.
            img = QIcon::fromTheme(iconName)
                      .pixmap(QSize(std::min(px, oneColourSize), std::min(px, oneColourSize)), 1.0)
                      .toImage();
        }
    }
    if (img.isNull()) {
        return img;
    }
    // Pixmaps are made at ratio 1.0, and resetting it here keeps size() in device pixels, the same
    // unit as px.
    img.setDevicePixelRatio(1.0);
    // A drawing of another size or shape is scaled to fit px with its aspect ratio kept, then
    // centred on a transparent square. For example, a 32x16 image at px 48 becomes 48x24 and is
    // placed 12 px from the top.
    if (img.size() != QSize(px, px)) {
        const QImage scaled = img.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        img = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.drawImage((px - scaled.width()) / 2, (px - scaled.height()) / 2, scaled);
    }
    // tint() treats each pixel as a 32-bit QRgb and unpremultiplies it, so the image must leave
    // here in premultiplied ARGB32.
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A plain glyph for a symbol the theme cannot draw: a rounded square with the symbol's first letter.
QImage glyph(const QString& symbolName, int px) {
    // Drawn in black on transparent: black has lightness 0, so tint() later recolours every
    // covered pixel at full strength.
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect(0, 0, px, px);
    // Inset is 12% of the side and the corner radius 20%. The pen is at least 1 px wide, for
    // example 1.5 px at px 24.
    const qreal inset = px * 0.12;
    painter.setPen(QPen(Qt::black, std::max<qreal>(1.0, px / 16.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), px * 0.2, px * 0.2);
    QFont font = painter.font();
    // The font is half the side but never under 6 px; at px 10 this gives 6, not 5.
    font.setPixelSize(std::max(6, int(px * 0.5)));
    painter.setFont(font);
    // An empty name shows "?"; otherwise the first UTF-16 unit of the name is shown upper-cased.
    painter.drawText(rect, Qt::AlignCenter,
                     symbolName.isEmpty() ? QStringLiteral("?") : symbolName.left(1).toUpper());
    return img;
}

// Turns a drawing into a silhouette in `colour`: dark and coloured parts take the colour, white marks
// drawn on filled shapes stay cut out, and part-covered edge pixels are strengthened.
void tint(QImage& img, const QColor& colour) {
    // Only the colour's RGB goes into the pixels, while its alpha scales every pixel's coverage
    // through alphaFactor.
    const QRgb rgb = colour.rgb();
    const double alphaFactor = colour.alphaF();
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = qUnpremultiply(row[x]);
            const int a = qAlpha(px);
            if (a == 0) {
                continue;
            }
            const double lightness = (qRed(px) + qGreen(px) + qBlue(px)) / (3.0 * 255.0);
            // keep falls from 1 at lightness 0.72 to 0 at 0.92, and lightness 0.82 gives 0.5. Dark
            // and mid-tone pixels take the colour fully and near-white ones vanish, which leaves
            // white marks inside filled shapes as holes.
            const double keep = std::clamp((0.92 - lightness) / 0.2, 0.0, 1.0);
            // Coverage strengthened at the edges: a line thinner than a pixel (a chevron, the outline of a
            // hand drawn for a larger size) would otherwise show only in faint, half-covered pixels.
            const double coverage = a / 255.0 * keep;
            // Partial coverage is raised while 0 and 1 stay as they are: coverage 0.5 becomes
            // 0.75, and 0.25 becomes about 0.44.
            const double strong = 1.0 - (1.0 - coverage) * (1.0 - coverage);
            const int alpha = int(std::lround(255.0 * strong * alphaFactor));
            // The pixel is written back premultiplied, the format themeDrawing and glyph both
            // return.
            row[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), alpha));
        }
    }
}

// The silhouette, `px` device pixels square, for a screen of `dpr`; cached by symbol, size, colour and
// theme.
QPixmap tintedPixels(const QString& symbolName, int px, const QColor& colour, qreal dpr) {
    // A px below 1 becomes 1, so the images drawn below are never empty.
    px = std::max(1, px);
    // The key holds everything the result depends on, theme name and dpr included, so a theme
    // switch or another screen scale draws anew. The colour goes in as its RGBA value.
    const QString key = QStringLiteral("Icons|%1|%2|%3|%4|%5")
                            .arg(symbolName, QString::number(px), QString::number(colour.rgba()),
                                 QString::number(dpr), QIcon::themeName());
    QPixmap cached;
    // QPixmapCache has a size limit and may drop entries; a dropped entry is simply drawn again on
    // the next request.
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    const QString name = Icons::themeIconName(symbolName);
    QImage img = name.isEmpty() ? QImage() : themeDrawing(name, px);
    if (img.isNull()) {
        // A warning is given once per symbol for the whole run, however often that symbol is
        // painted.
        static QSet<QString> reported;
        if (!reported.contains(symbolName)) {
            reported.insert(symbolName);
            qWarning("Icons: no themed icon for the symbol \"%s\"", qPrintable(symbolName));
        }
        // A symbol missing from the table and a mapped one the theme cannot draw both end up as
        // the glyph.
        img = glyph(symbolName, px);
    }
    tint(img, colour);
    QPixmap pm = QPixmap::fromImage(img);
    // The pixmap holds px device pixels at ratio dpr, so it paints at px / dpr logical pixels; for
    // example, 48 px at dpr 2 covers 24.
    pm.setDevicePixelRatio(dpr);
    QPixmapCache::insert(key, pm);
    return pm;
}

// A process-wide hook, stored as a function-local static and empty until setColourPolicy gives it
// a function.
std::function<QColor(const QColor&)>& colourPolicy() {
    static std::function<QColor(const QColor&)> policy;
    return policy;
}

// Applies the policy when one is set; without one the asked colour is drawn unchanged.
QColor drawnColour(const QColor& asked) {
    const auto& policy = colourPolicy();
    return policy ? policy(asked) : asked;
}

// A symbol drawn in the application palette's colours, looked up each time it is painted.
class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(QString symbol) : m_symbol(std::move(symbol)) {}

    // Disabled and Selected colours come straight from the palette, and only Normal and Active go
    // through the colour policy.
    static QColor colour(QIcon::Mode mode) {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return drawnColour(palette.color(QPalette::Active, QPalette::WindowText));
    }

    // Paints a square with the shorter side of rect, centred in it, from a pixmap of that side
    // times the device ratio. For example, a 32x24 rect at dpr 2 draws a 48 px pixmap into a 24x24
    // square 4 logical pixels in from the left.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        // A painter with no device is taken as ratio 1.0.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int size = std::min(rect.width(), rect.height());
        const QPixmap pm = tintedPixels(m_symbol, qRound(size * dpr), colour(mode), dpr);
        const QPointF centre = QRectF(rect).center();
        const QRectF target(centre.x() - size / 2.0, centre.y() - size / 2.0, size, size);
        painter->drawPixmap(target, pm, QRectF(pm.rect()));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Scale 1.0 makes the requested size count as device pixels.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // `size` in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // Only the shorter side is used, so a non-square request gets a square pixmap; actualSize
        // reports the same square.
        return tintedPixels(m_symbol, std::min(size.width(), size.height()), colour(mode), scale);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

    QString key() const override { return QStringLiteral("ZephilSymbol"); }
    // Returns the table's theme name, empty for a symbol not in the table.
    QString iconName() override { return Icons::themeIconName(m_symbol); }
    // Never null, even for an unknown symbol, because painting gives at least the glyph.
    bool isNull() override { return false; }
    // A clone copies only the symbol name; colour and pixels are found again at each paint.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbol); }

private:
    // The symbol name given to icon(), looked up in the table whenever the icon is drawn.
    QString m_symbol;
};

} // namespace

namespace Icons {

// Keeps the existing search paths first and adds each existing "icons" folder under the generic
// data folders and the two fixed system folders, skipping any folder already listed.
void installTheme() {
    // Some platform plugins (offscreen, minimal) set no search paths: add the XDG icon folders.
    QStringList searchPaths = QIcon::themeSearchPaths();
    QStringList dataDirs = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    dataDirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    for (const QString& dir : dataDirs) {
        const QString icons = dir + "/icons";
        if (QDir(icons).exists() && !searchPaths.contains(icons)) {
            searchPaths << icons;
        }
    }
    QIcon::setThemeSearchPaths(searchPaths);

    // A theme already chosen is kept. Only no theme, or hicolor, is replaced by breeze, taken from
    // the first search path that holds it.
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != QLatin1String("hicolor")) {
        return;
    }
    for (const QString& path : searchPaths) {
        if (QDir(path + "/breeze").exists()) {
            QIcon::setThemeName(QStringLiteral("breeze"));
            return;
        }
    }
}

QStringList symbolNames() {
    // QHash keys come in no fixed order, so the list is sorted to give a stable result.
    QStringList names = table().keys();
    names.sort();
    return names;
}

QString themeIconName(const QString& symbolName) {
    // An unknown symbol gives an empty string, which hasThemeIcon and tintedPixels treat as having
    // no theme icon.
    return table().value(symbolName);
}

bool hasThemeIcon(const QString& symbolName) {
    const QString name = themeIconName(symbolName);
    // True when the theme has either the plain name or its "-symbolic" form, the two names
    // themeDrawing tries.
    return !name.isEmpty() &&
           (QIcon::hasThemeIcon(name) || QIcon::hasThemeIcon(name + QStringLiteral("-symbolic")));
}

QIcon icon(const QString& symbolName) {
    // The icon keeps only the name; colour and theme are resolved at each paint, so one QIcon
    // follows later palette and theme changes.
    return QIcon(new SymbolIconEngine(symbolName));
}

QPixmap tinted(const QString& symbolName, int size, const QColor& colour, qreal devicePixelRatio) {
    // size is in logical pixels and becomes size × ratio device pixels, for example 16 at 1.5
    // gives 24. The colour passes through the policy, as for Normal icons.
    return tintedPixels(symbolName, qRound(size * devicePixelRatio), drawnColour(colour), devicePixelRatio);
}

void setColourPolicy(std::function<QColor(const QColor&)> policy) {
    // An empty function removes the policy. Pixmaps already cached stay keyed by the colour they
    // were drawn in, so a new policy that gives other colours makes new keys rather than reusing
    // old pictures.
    colourPolicy() = std::move(policy);
}

} // namespace Icons
