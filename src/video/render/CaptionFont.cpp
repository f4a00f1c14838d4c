/*
 * Registers the pinned caption files once and serves the family that results. registration() runs
 * the setup a single time under std::call_once. isPinned(), family() and font() all read that one
 * shared result, so the first caller pays for loading the files.
 */
#include "video/render/CaptionFont.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QStringList>
#include <mutex>

namespace {

struct Registration {
    bool pinned = false;
    QString family;
};

const Registration& registration() {
    static Registration reg;
    static std::once_flag once;
    std::call_once(once, [] {
        const QDir dir(QStringLiteral(ZS_CAPTION_FONT_DIR));
        const QString regular = dir.filePath(QStringLiteral("NotoSansCJK-Regular.ttc"));
        const QString bold = dir.filePath(QStringLiteral("NotoSansCJK-Bold.ttc"));
        const QString wanted = QStringLiteral("Noto Sans CJK JP");
        // Both files must register and report the wanted family. If only one does, the font falls
        // back to the system default even though that one file stays added to the database.
        bool found = true;
        for (const QString& file : {regular, bold}) {
            const int id = QFile::exists(file) ? QFontDatabase::addApplicationFont(file) : -1;
            if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(wanted)) {
                found = false;
            }
        }
        reg.pinned = found;
        reg.family = found ? wanted : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    });
    return reg;
}

} // namespace

namespace CaptionFont {

bool isPinned() {
    return registration().pinned;
}

QString family() {
    return registration().family;
}

QFont font(double pixelSize, Weight weight) {
    QFont f(family());
    // QFont keeps whole pixel sizes; a point size would depend on the screen's resolution.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight == Weight::heavy ? QFont::Bold : QFont::Normal);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::NoSubpixelAntialias));
    f.setKerning(true);
    return f;
}

} // namespace CaptionFont
