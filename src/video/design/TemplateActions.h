#pragma once

// Show templates as the design screen handles them: the summary line and suggested name, importing a
// template file, applying a template, and sharing templates with a show of the hosting service.
//
// Design note
// -----------
// Templates come from other machines, so everything about them is checked before use:
// - a template file or a show's entry larger than maxTemplateBytes is refused unread;
// - an image of a template must decode as a picture within imageAllocationLimitMB before anything of the
//   project changes;
// - a fetched entry's id must be a UUID; its file is named from the id's canonical form (TemplateStore);
// - image names inside a design are reduced to safe names by ShowTemplate itself.
// Applying stages the template's images first (checks them) and then changes the project as one undo step;
// a failure part-way takes back what was done, so the project is as before.
// Fetching counts only the templates actually written and reports the others as failures; publishing sends
// the show's own list plus the local templates the user chose, nothing else.
//
// Threads: main thread. The cloud actions wait for the service without blocking and report through signals;
// the results of actions still running when the owner goes away are dropped.

#include "video/export/ShowTemplate.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUndoStack>
#include <optional>

class CorvaleDocument;

namespace TemplateActions {

inline constexpr qint64 maxTemplateBytes = 48LL << 20; // a template with two large images fits
inline constexpr int imageAllocationLimitMB = 256;

inline const QString defaultName = QStringLiteral("番組テンプレート");
inline const QString readFailedPrefix = QStringLiteral("テンプレートの読み込みに失敗: ");
inline const QString applyFailedPrefix = QStringLiteral("テンプレートの適用に失敗: ");

// "16:9 · 背景 · フレーム · テロップ · 章名" (the parts that apply).
QString summary(const ShowTemplate& showTemplate);
// The project's name, unless it is empty or "New Project".
QString suggestedName(const CorvaleProject& project);
// The trimmed name typed into the save prompt, or the default name.
QString savedName(const QString& typed);

// Reads a template file for an import and gives it a new id. Throws DomainError with the Japanese text
// ("テンプレートの読み込みに失敗: …").
ShowTemplate importFile(const QString& path);

// Whether image bytes decode as a picture within the allocation limit.
bool imageDecodes(const QByteArray& bytes);

// Applies the template to the document as one undo step (see above). Throws DomainError
// ("テンプレートの適用に失敗: …"); the project is then unchanged.
void apply(CorvaleDocument& document, const ShowTemplate& showTemplate, QUndoStack* undoManager);

// The service's form of a template (ISO-8601 date) and back; nothing for an entry that is no template,
// has no UUID id, is too large, or carries an image that does not decode.
QJsonObject toWire(const ShowTemplate& showTemplate);
std::optional<ShowTemplate> fromWire(const QJsonValue& entry);

// The list a publish writes: the show's entries in their order, then each chosen template (in the given
// order) whose id the show does not hold. `additions` receives how many were added.
QJsonArray publishList(const QJsonArray& show, const QList<ShowTemplate>& chosen, int& additions);

struct FetchResult {
    int fetched = 0;   // written into the local folder
    int failed = 0;    // not local and not written (unreadable entry or failed write)
    int showCount = 0; // entries the show holds
};
// Writes each entry of the show whose id is not in the local folder; counts what was written.
FetchResult storeFetched(const QJsonArray& show);

} // namespace TemplateActions

// The cloud section's two actions over HostingAPI with a session token.
class TemplateCloud : public QObject {
    Q_OBJECT

public:
    explicit TemplateCloud(QObject* parent = nullptr);

    bool isBusy() const { return m_busy; }
    const std::optional<QString>& status() const { return m_status; }

    // Publishes the chosen templates to the show `slug`. Does nothing while busy.
    void publish(const QString& token, const QString& slug, const QList<ShowTemplate>& chosen);
    // Fetches the show's templates into the local folder. Does nothing while busy.
    void pull(const QString& token, const QString& slug);

signals:
    void changed();
    // A fetch wrote templates: the local list should be read again.
    void templatesFetched();

private:
    void finish(const QString& status);

    bool m_busy = false;
    std::optional<QString> m_status;
};
