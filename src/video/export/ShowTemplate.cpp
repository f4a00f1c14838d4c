/*
 * Converts show templates to and from their JSON file form and keeps them as files in one folder.
 * ShowTemplate::toJson and fromJson go through TemplateRecord, which mirrors the stored keys. On
 * the way in, createdAt becomes a UTC QDateTime, images are Base64-decoded and every design image
 * name is checked by keepSafeNames. TemplateStore writes whole files with
 * FileSafety::writeAtomically and rescans the folder in list and remove, holding no state between
 * calls.
 */
#include "video/export/ShowTemplate.h"

#include "model/JsonCodec.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the origin of "createdAt".
constexpr qint64 referenceDateMSecs = 978307200000;

// The stored form, field for field.
struct TemplateRecord {
    QUuid id;
    QString name;
    double createdAt = 0;
    VideoExportOptions videoExport;
    VideoDesign videoDesign;
    std::optional<QString> backgroundImage;
    std::optional<QString> frameImage;

    // Required keys are read first; a missing or mistyped one makes ShowTemplate::fromJson return
    // nothing, while an absent image stays nullopt.
    static TemplateRecord fromJson(const JsonObjectReader& r) {
        TemplateRecord t;
        t.id = r.required<QUuid>(u"id");
        t.name = r.required<QString>(u"name");
        t.createdAt = r.required<double>(u"createdAt");
        t.videoExport = r.required<VideoExportOptions>(u"videoExport");
        t.videoDesign = r.required<VideoDesign>(u"videoDesign");
        t.backgroundImage = r.optional<QString>(u"backgroundImage");
        t.frameImage = r.optional<QString>(u"frameImage");
        return t;
    }
    // Keys go out in this order, which the asWritten key order in ShowTemplate::toJson keeps in
    // the file; image keys are written only when present.
    void toJson(JsonObjectWriter& w) const {
        w.set(u"id", id);
        w.set(u"name", name);
        w.set(u"createdAt", createdAt);
        w.set(u"videoExport", videoExport);
        w.set(u"videoDesign", videoDesign);
        w.setIfPresent(u"backgroundImage", backgroundImage);
        w.setIfPresent(u"frameImage", frameImage);
    }
};

std::optional<QString> base64(const std::optional<QByteArray>& bytes) {
    if (!bytes)
        return std::nullopt;
    return QString::fromLatin1(bytes->toBase64());
}

// Bytes of Base64 text; throws for text that is not Base64.
std::optional<QByteArray> bytesOf(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    // Aborting on bad characters makes the result false instead of skipping them, so one damaged
    // image fails the whole template through the catch in ShowTemplate::fromJson.
    auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::invalid_argument("Base64");
    return std::move(*decoded);
}

bool isSafeName(const QString& name) {
    // A name counts only if the sanitizer returns it unchanged and it is non-empty, so a name it
    // would alter in any way is refused rather than repaired.
    return FileSafety::safeFileName(name, QString()) == name && !name.isEmpty();
}

void keepSafe(std::optional<QString>& name) {
    if (name && !isSafeName(*name))
        name.reset();
}

// Image names of a design from elsewhere: each one safe file name, or gone.
void keepSafeNames(VideoDesign& design) {
    keepSafe(design.backgroundImageName);
    keepSafe(design.frameImageName);
    keepSafe(design.telop.bandImageName);
    keepSafe(design.topicTitle.style.bandImageName);
    // A foreground item is removed whole rather than kept without its picture; the four single
    // names are only cleared.
    design.foregroundItems.removeIf([](const OverlayItem& item) { return !isSafeName(item.imageName); });
}

} // namespace

// Only the look is copied; id and createdAt keep their member defaults, a fresh UUID and the
// current UTC time.
ShowTemplate ShowTemplate::of(const QString& name, const CorvaleDocument::ShowLook& look) {
    ShowTemplate t;
    t.name = name;
    t.videoExport = look.videoExport;
    t.videoDesign = look.videoDesign;
    t.backgroundImage = look.backgroundImage;
    t.frameImage = look.frameImage;
    return t;
}

CorvaleDocument::ShowLook ShowTemplate::look() const {
    return {videoExport, videoDesign, backgroundImage, frameImage};
}

QByteArray ShowTemplate::toJson() const {
    TemplateRecord r;
    r.id = id;
    r.name = name;
    // Milliseconds since the reference date become seconds with fraction: a createdAt 1500 ms
    // after that date is stored as 1.5.
    r.createdAt = double(createdAt.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0;
    r.videoExport = videoExport;
    r.videoDesign = videoDesign;
    r.backgroundImage = base64(backgroundImage);
    r.frameImage = base64(frameImage);
    return JsonCodec::encode(r, JsonFormatting::pretty, JsonKeyOrder::asWritten);
}

std::optional<ShowTemplate> ShowTemplate::fromJson(const QByteArray& json) {
    try {
        const TemplateRecord r = JsonCodec::decode<TemplateRecord>(json);
        const double msecs = r.createdAt * 1000.0;
        // Times that are not finite or lie beyond 1e16 ms are refused before llround, so the
        // rounded value and the added offset stay inside qint64.
        if (!std::isfinite(msecs) || std::abs(msecs) > 1e16)
            return std::nullopt;
        ShowTemplate t;
        t.id = r.id;
        t.name = r.name;
        t.createdAt =
            QDateTime::fromMSecsSinceEpoch(std::llround(msecs) + referenceDateMSecs, QTimeZone::utc());
        t.videoExport = r.videoExport;
        t.videoDesign = r.videoDesign;
        keepSafeNames(t.videoDesign);
        t.backgroundImage = bytesOf(r.backgroundImage);
        t.frameImage = bytesOf(r.frameImage);
        return t;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace TemplateStore {

QString directory() {
    const QString path = QDir(AppPaths::applicationSupportFolder()).filePath(folderName);
    // A failure to create the folder is not reported here; later reads and writes meet it.
    AppPaths::ensureFolder(path);
    return path;
}

QString fileName(const QUuid& id) {
    // The upper-case id without braces plus the extension, so saving the same template again
    // replaces the same file.
    return id.toString(QUuid::WithoutBraces).toUpper() + u'.' + extension;
}

std::optional<ShowTemplate> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ShowTemplate::fromJson(file.readAll());
}

// The name is cut to 120 UTF-16 units before sanitizing, and the fallback name is used when
// nothing safe remains of it.
QString sharedFileName(const ShowTemplate& showTemplate) {
    // Room for the extension inside the file-name limit.
    return FileSafety::safeFileName(showTemplate.name.left(120), QStringLiteral("テンプレート")) + u'.' +
           extension;
}

bool writeFile(const ShowTemplate& showTemplate, const QString& path) {
    try {
        // An exception thrown while encoding the template turns into false, just like a failed
        // write.
        return FileSafety::writeAtomically(path, showTemplate.toJson());
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The readable template files of the folder with their paths, in listing order.
QList<std::pair<QString, ShowTemplate>> readAll() {
    const QString folder = directory();
    QList<std::pair<QString, ShowTemplate>> found;
    // Hidden and system files are listed too, in the folder's own order; only an exact,
    // case-sensitive suffix match counts, and entries FileSafety::leadsOut flags for this folder
    // are skipped.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() != extension || FileSafety::leadsOut(folder, entry.fileName()))
            continue;
        if (auto t = readFile(entry.filePath()))
            found.append({entry.filePath(), std::move(*t)});
    }
    return found;
}

} // namespace

QList<ShowTemplate> list() {
    QList<ShowTemplate> templates;
    for (auto& [path, t] : readAll())
        templates.append(std::move(t));
    // Newest first; stable_sort keeps the listing order among equal dates.
    std::stable_sort(templates.begin(), templates.end(),
                     [](const ShowTemplate& a, const ShowTemplate& b) { return a.createdAt > b.createdAt; });
    return templates;
}

bool save(const ShowTemplate& showTemplate) {
    return writeFile(showTemplate, QDir(directory()).filePath(fileName(showTemplate.id)));
}

void remove(const QUuid& id) {
    // The id-named file goes first; the scan then removes any other file whose stored id matches,
    // such as a copy under another name.
    QFile::remove(QDir(directory()).filePath(fileName(id)));
    for (const auto& [path, t] : readAll())
        if (t.id == id)
            QFile::remove(path);
}

} // namespace TemplateStore
