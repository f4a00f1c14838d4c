#include "platform/Icons.h"

#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>

namespace {

const QHash<QString, QString>& table() {
    static const QHash<QString, QString> map = {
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
        {"photo.stack", "image-x-generic"},
        {"photo.badge.plus", "insert-image"},
        {"photo.on.rectangle.angled", "insert-image"},
        {"trash", "edit-delete"},
        {"doc.on.doc", "edit-copy"},
        {"doc.text", "text-x-generic"},
        {"doc.text.fill", "text-x-generic"},
        {"doc.text.magnifyingglass", "edit-find"},
        {"folder", "folder"},
        {"square.and.arrow.up", "document-export"},
        {"square.and.arrow.up.circle.fill", "document-export"},
        {"square.and.arrow.down", "document-import"},
        {"square.and.arrow.down.on.square", "document-import"},
        {"tray.and.arrow.down", "document-import"},
        {"tray.full.fill", "mail-folder-inbox"},
        {"icloud.and.arrow.up", "cloud-upload"},
        {"icloud.and.arrow.down", "cloud-download"},
        {"square.and.pencil", "document-edit"},
        {"arrow.uturn.backward", "edit-undo"},
        {"arrow.uturn.backward.circle", "edit-undo"},
        {"arrow.uturn.forward", "edit-redo"},
        {"arrow.counterclockwise", "view-refresh"},
        {"arrow.clockwise", "view-refresh"},
        {"rotate.right", "object-rotate-right"},
        {"arrow.up", "go-up"},
        {"arrow.down", "go-down"},
        {"arrow.left", "go-previous"},
        {"arrow.right", "go-next"},
        {"chevron.right", "go-next"},
        {"chevron.right.circle", "go-next"},
        {"chevron.down", "go-down"},
        {"chevron.up", "go-up"},
        {"arrow.up.forward.app", "internet-web-browser"},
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
        {"exclamationmark.triangle.fill", "dialog-warning"},
        {"exclamationmark.circle.fill", "dialog-error"},
        {"wifi.exclamationmark", "network-wireless-disconnected"},
        {"info.circle.fill", "dialog-information"},
        {"gearshape", "configure"},
        {"slider.horizontal.3", "configure"},
        {"slider.vertical.3", "audio-volume-high"},
        {"sparkles", "tools-wizard"},
        {"wand.and.stars", "tools-wizard"},
        {"sparkle.magnifyingglass", "edit-find"},
        {"text.bubble", "dialog-messages"},
        {"text.bubble.fill", "dialog-messages"},
        {"quote.bubble", "dialog-messages"},
        {"captions.bubble", "media-view-subtitles"},
        {"text.quote", "format-text-blockquote"},
        {"text.alignleft", "format-justify-left"},
        {"text.insert", "insert-text"},
        {"character.cursor.ibeam", "insert-text"},
        {"list.bullet", "view-list-details"},
        {"list.bullet.rectangle", "view-list-details"},
        {"list.clipboard", "view-list-details"},
        {"person.fill", "user-identity"},
        {"person.crop.circle", "user-identity"},
        {"person.crop.circle.badge.exclamationmark", "im-user-away"},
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
        {"sidebar.right", "sidebar-show-right"},
        {"megaphone.fill", "mail-send"},
        {"face.smiling", "face-smile"},
        {"hands.clap", "media-playlist-append"},
        {"cable.connector", "network-connect"},
        {"circle", "draw-circle"},
    };
    return map;
}

// A plain glyph for a symbol the theme cannot draw: a rounded square with the symbol's first letter.
class GlyphIconEngine final : public QIconEngine {
public:
    explicit GlyphIconEngine(QString symbol) : m_symbol(std::move(symbol)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor ink = mode == QIcon::Disabled ? QColor(150, 150, 150) : QColor(90, 90, 90);
        const qreal inset = rect.width() * 0.12;
        QPen pen(ink, qMax<qreal>(1.0, rect.width() / 16.0));
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), rect.width() * 0.2,
                                 rect.width() * 0.2);
        const QString letter = m_symbol.isEmpty() ? QStringLiteral("?") : m_symbol.left(1).toUpper();
        QFont font = painter->font();
        font.setPixelSize(qMax(6, int(rect.height() * 0.5)));
        painter->setFont(font);
        painter->drawText(rect, Qt::AlignCenter, letter);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_symbol); }

private:
    QString m_symbol;
};

} // namespace

namespace Icons {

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

QString themeIconName(const QString& symbolName) {
    return table().value(symbolName);
}

QIcon icon(const QString& symbolName) {
    const QString name = themeIconName(symbolName);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return QIcon(new GlyphIconEngine(symbolName));
}

} // namespace Icons
