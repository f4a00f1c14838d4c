#pragma once

// The show information editor's fields, what the service last said about them, and the partial update
// that a save sends.
//
// The editor cannot save before the show's details have arrived: fields that were never loaded would send
// the defaults over the show's real settings. A save sends only the fields that differ from what was
// loaded (or last saved), so another member's change of a field this user did not touch is kept. An emptied
// description is not sent (the service keeps its own); an emptied contact address is. Nothing is trimmed.

#include "hosting/HostingRecords.h"

#include <QJsonObject>
#include <QString>
#include <optional>

struct ShowInfoFields {
    QString title;
    QString description;
    QString author;
    QString ownerEmail;
    QString category = QStringLiteral("Society & Culture");
    QString language = QStringLiteral("ja");
    bool explicitContent = false;

    bool operator==(const ShowInfoFields&) const = default;
};

class ShowInfoDraft {
public:
    ShowInfoFields fields;
    std::optional<QString> artworkURL;

    // Takes the service's values into the fields and as the base of the next save. An unknown category
    // becomes "Society & Culture"; the language is kept as it is.
    void load(const RemoteShowDetail& detail);
    bool hasLoaded() const { return m_loaded.has_value(); }
    const std::optional<ShowInfoFields>& loaded() const { return m_loaded; }

    // The changed fields as the update's keys ("title", "description", "author", "ownerEmail", "category",
    // "language", "explicit"); empty when nothing changed.
    QJsonObject patch() const;
    // Whether a save is possible: loaded, a title, and something to send (a changed field or a new image).
    bool canSave(bool hasPendingArtwork) const;
    // After a successful update of `sent` fields: they are the new base.
    void saved(const ShowInfoFields& sent);

private:
    std::optional<ShowInfoFields> m_loaded;
};
