/*
 * Checks, converts and moves show templates for the design screen. Imports and fetched entries
 * pass size limits, JSON parsing and an image decode test before they are used. Applying wraps the
 * document's template change in one undo macro and takes it back on a DomainError. toWire and
 * fromWire translate between the service's ISO-8601 createdAt and the local seconds count, while
 * publishList and storeFetched merge lists by template id. TemplateCloud chains HostingAPI
 * futures, runs one action at a time under m_busy, and ends every path in finish, which clears the
 * busy flag and emits changed.
 */
#include "video/design/TemplateActions.h"

#include "document/CorvaleDocument.h"
#include "hosting/HostingAPI.h"
#include "platform/BoundedImageRead.h"
#include "platform/DomainError.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QJsonDocument>
#include <QTimeZone>
#include <cmath>

namespace TemplateActions {

namespace {

const QString errorDomain = QStringLiteral("ShowTemplates");
// Seconds of the local file format count from 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceDateMSecs = 978307200000LL;

// Every error of these actions is a DomainError of the ShowTemplates domain with code 1, whose
// text is the prefix followed by the detail.
DomainError failure(const QString& prefix, const QString& detail) {
    return DomainError(errorDomain, 1, prefix + detail);
}

QString aspectText(VideoExportOptions::Aspect aspect) {
    // Landscape, and any value not named here, reads as 16:9.
    switch (aspect) {
    case VideoExportOptions::Aspect::portrait:
        return QStringLiteral("9:16");
    case VideoExportOptions::Aspect::square:
        return QStringLiteral("1:1");
    case VideoExportOptions::Aspect::landscape:
        break;
    }
    return QStringLiteral("16:9");
}

// A template without a background or frame image passes; each image present must decode.
bool imagesDecode(const ShowTemplate& t) {
    return (!t.backgroundImage || imageDecodes(*t.backgroundImage)) &&
           (!t.frameImage || imageDecodes(*t.frameImage));
}

} // namespace

// Parts follow a fixed order: aspect first, then background, frame, caption and chapter title,
// each only when the design has it. The image parts look at the design's image names, not at the
// template's image bytes.
QString summary(const ShowTemplate& t) {
    QStringList parts{aspectText(t.videoExport.aspect)};
    if (t.videoDesign.backgroundImageName) {
        parts << QStringLiteral("背景");
    }
    if (t.videoDesign.frameImageName) {
        parts << QStringLiteral("フレーム");
    }
    if (t.videoDesign.telop.enabled) {
        parts << QStringLiteral("テロップ");
    }
    if (t.videoDesign.topicTitle.enabled) {
        parts << QStringLiteral("章名");
    }
    return parts.join(QStringLiteral(" · "));
}

QString suggestedName(const CorvaleProject& project) {
    if (project.name.isEmpty() || project.name == QStringLiteral("New Project")) {
        return defaultName;
    }
    return project.name;
}

// A name of only spaces trims to empty and so also gives the default name.
QString savedName(const QString& typed) {
    const QString name = typed.trimmed();
    return name.isEmpty() ? defaultName : name;
}

bool imageDecodes(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return false;
    }
    // BoundedImageRead caps the decode at imageAllocationLimitMB; a null result, like a buffer
    // that cannot open, counts as not a picture.
    QImageReader reader(&buffer);
    return !BoundedImageRead::read(reader, imageAllocationLimitMB).isNull();
}

ShowTemplate importFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw failure(readFailedPrefix, QStringLiteral("ファイルを開けませんでした。"));
    }
    // The size is checked before reading, and the read is capped at one byte past the limit, so no
    // more than that is ever held in memory.
    if (file.size() > maxTemplateBytes) {
        throw failure(readFailedPrefix, QStringLiteral("ファイルが大きすぎます。"));
    }
    auto read = ShowTemplate::fromJson(file.read(maxTemplateBytes + 1));
    if (!read) {
        throw failure(readFailedPrefix, QStringLiteral("番組テンプレートの形式ではありません。"));
    }
    if (!imagesDecode(*read)) {
        throw failure(readFailedPrefix, QStringLiteral("テンプレートの画像を読み込めません。"));
    }
    // The id read from the file is replaced with a fresh one, so an imported template never
    // carries the file's id.
    read->id = QUuid::createUuid();
    return *read;
}

void apply(CorvaleDocument& document, const ShowTemplate& t, QUndoStack* undoManager) {
    // Staging: nothing of the project changes before every image of the template is known to be a picture.
    if (!imagesDecode(t)) {
        throw failure(applyFailedPrefix, QStringLiteral("テンプレートの画像を読み込めません。"));
    }
    // A copy of the project is kept for the rollback used when there is no undo stack.
    const CorvaleProject before = document.project();
    if (undoManager) {
        // One step for the images and the look together; the document keeps the files its steps refer to.
        undoManager->beginMacro(QStringLiteral("テンプレートの適用"));
    }
    try {
        document.applyShowTemplate(t.look(), undoManager);
    } catch (const DomainError& e) {
        if (undoManager) {
            // The macro has to be closed before undo, which then takes back every step
            // applyShowTemplate pushed inside it as one.
            undoManager->endMacro();
            undoManager->undo();
        } else {
            // Without an undo stack the snapshot is written back directly, again without an undo
            // step.
            document.mutate(nullptr, [&](CorvaleProject& p) { p = before; });
        }
        throw failure(applyFailedPrefix, e.localizedDescription());
    }
    if (undoManager) {
        undoManager->endMacro();
    }
}

QJsonObject toWire(const ShowTemplate& t) {
    QJsonObject object = QJsonDocument::fromJson(t.toJson()).object();
    // Overrides the createdAt written by toJson with the UTC time as ISO-8601 text with
    // milliseconds.
    object.insert(QStringLiteral("createdAt"), t.createdAt.toUTC().toString(Qt::ISODateWithMs));
    return object;
}

std::optional<ShowTemplate> fromWire(const QJsonValue& entry) {
    if (!entry.isObject()) {
        return std::nullopt;
    }
    QJsonObject object = entry.toObject();
    const QUuid id = QUuid::fromString(object.value(QStringLiteral("id")).toString());
    if (id.isNull()) {
        return std::nullopt;
    }
    const QJsonValue created = object.value(QStringLiteral("createdAt"));
    // Only a text date is converted; for example 2001-01-01T00:00:10.500Z becomes 10.5 seconds
    // after the reference. A createdAt that is not text is passed on unchanged to fromJson.
    if (created.isString()) {
        const QDateTime date = QDateTime::fromString(created.toString(), Qt::ISODateWithMs);
        if (!date.isValid()) {
            return std::nullopt;
        }
        object.insert(QStringLiteral("createdAt"),
                      double(date.toMSecsSinceEpoch() - referenceDateMSecs) / 1000.0);
    }
    // The id is written back in upper case without braces, whatever form the entry used; the
    // parsed UUID is set again on the result after fromJson.
    object.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The limit is checked on the compact JSON after the date was converted, the same bound an
    // imported file meets.
    if (json.size() > maxTemplateBytes) {
        return std::nullopt;
    }
    auto t = ShowTemplate::fromJson(json);
    if (!t || !imagesDecode(*t)) {
        return std::nullopt;
    }
    t->id = id;
    return t;
}

QJsonArray publishList(const QJsonArray& show, const QList<ShowTemplate>& chosen, int& additions) {
    // Show entries whose id does not parse stay in the list but mark nothing as held. Example: a
    // show holding A, with A, B, B chosen, gives the show's list plus one B and additions of 1.
    QSet<QUuid> held;
    for (const QJsonValue& entry : show) {
        const QUuid id = QUuid::fromString(entry.toObject().value(QStringLiteral("id")).toString());
        if (!id.isNull()) {
            held.insert(id);
        }
    }
    QJsonArray list = show;
    additions = 0;
    for (const ShowTemplate& t : chosen) {
        if (held.contains(t.id)) {
            continue;
        }
        held.insert(t.id);
        list.append(toWire(t));
        ++additions;
    }
    return list;
}

FetchResult storeFetched(const QJsonArray& show) {
    FetchResult result;
    result.showCount = int(show.size());
    QSet<QUuid> local;
    // Example: a show of 5 entries, of which 2 are local, 2 save and 1 does not read, gives
    // fetched 2, failed 1 and showCount 5; local entries count in neither.
    for (const ShowTemplate& t : TemplateStore::list()) {
        local.insert(t.id);
    }
    for (const QJsonValue& entry : show) {
        const QUuid id = QUuid::fromString(entry.toObject().value(QStringLiteral("id")).toString());
        if (!id.isNull() && local.contains(id)) {
            continue;
        }
        const auto t = fromWire(entry);
        if (t && TemplateStore::save(*t)) {
            // The id joins the local set, so a later entry of the show with the same id is
            // skipped.
            local.insert(t->id);
            ++result.fetched;
        } else {
            ++result.failed;
        }
    }
    return result;
}

} // namespace TemplateActions

namespace {

// Failures of the service calls reach here as std::exception; a DomainError gives its localised
// text, anything else its what() read as UTF-8.
QString describe(const std::exception& e) {
    if (const auto* domain = dynamic_cast<const DomainError*>(&e)) {
        return domain->localizedDescription();
    }
    return QString::fromUtf8(e.what());
}

} // namespace

TemplateCloud::TemplateCloud(QObject* parent) : QObject(parent) {}

// Every started action ends here, on success or failure, so busy is cleared and changed is emitted
// once more.
void TemplateCloud::finish(const QString& status) {
    m_busy = false;
    m_status = status;
    emit changed();
}

void TemplateCloud::publish(const QString& token, const QString& slug, const QList<ShowTemplate>& chosen) {
    // A call while another action runs is ignored and emits nothing.
    if (m_busy) {
        return;
    }
    m_busy = true;
    m_status = QStringLiteral("公開中…");
    emit changed();
    // The continuations take this object as context, so they run on its thread and are cancelled
    // once it is destroyed. The show's current list is read first, merged with the chosen
    // templates, then written back whole. A failure of the read ends in the outer onFailed, and a
    // failure of the write in the inner one.
    HostingAPI::getShowTemplates(token, slug)
        .then(this,
              [this, token, slug, chosen](const QJsonArray& show) {
                  int additions = 0;
                  const QJsonArray list = TemplateActions::publishList(show, chosen, additions);
                  HostingAPI::putShowTemplates(token, slug, list)
                      .then(
                          this,
                          [this, additions, total = list.size()] {
                              // Reports the templates added and the total number of entries in the
                              // list that was sent.
                              finish(
                                  QStringLiteral("%1 件を番組へ公開(共有 %2 件)").arg(additions).arg(total));
                          })
                      .onFailed(this, [this](const std::exception& e) {
                          finish(QStringLiteral("公開に失敗: ") + describe(e));
                      });
              })
        .onFailed(this,
                  [this](const std::exception& e) { finish(QStringLiteral("公開に失敗: ") + describe(e)); });
}

void TemplateCloud::pull(const QString& token, const QString& slug) {
    if (m_busy) {
        return;
    }
    m_busy = true;
    m_status = QStringLiteral("取得中…");
    emit changed();
    HostingAPI::getShowTemplates(token, slug)
        .then(this,
              [this](const QJsonArray& show) {
                  const TemplateActions::FetchResult r = TemplateActions::storeFetched(show);
                  // Emitted after every successful read of the show, also when nothing was
                  // written, and before the status is set.
                  emit templatesFetched();
                  QString status =
                      QStringLiteral("%1 件を取り込み(番組に %2 件)").arg(r.fetched).arg(r.showCount);
                  // The failure count is added to the status only when some entries could not be
                  // stored.
                  if (r.failed > 0) {
                      status += QStringLiteral("。%1 件は読み込めず取り込めませんでした").arg(r.failed);
                  }
                  finish(status);
              })
        .onFailed(this,
                  [this](const std::exception& e) { finish(QStringLiteral("取得に失敗: ") + describe(e)); });
}
