/*
 * Tracks the editor's fields against a base taken from the service. load fills both, and patch
 * sends only the fields that differ from the base. canSave requires a loaded base, and saved moves
 * the base forward after a successful update.
 */
#include "hosting/screens/ShowInfoDraft.h"

#include "hosting/screens/HostingText.h"

void ShowInfoDraft::load(const RemoteShowDetail& detail) {
    fields.title = detail.title;
    fields.description = detail.description;
    fields.author = detail.author;
    // A missing address becomes an empty string, so it matches the field until the user types one.
    fields.ownerEmail = detail.ownerEmail.value_or(QString());
    fields.category = HostingText::knownCategoryOr(detail.category);
    fields.language = detail.language;
    fields.explicitContent = detail.explicit_;
    artworkURL = detail.artworkURL;
    m_loaded = fields;
    // The base is what the service holds: a category it sent that the table lacks differs from the field.
    m_loaded->category = detail.category;
}

QJsonObject ShowInfoDraft::patch() const {
    QJsonObject patch;
    if (!m_loaded) {
        return patch;
    }
    const ShowInfoFields& base = *m_loaded;
    if (fields.title != base.title) {
        patch.insert(QStringLiteral("title"), fields.title);
    }
    if (fields.description != base.description && !fields.description.isEmpty()) {
        patch.insert(QStringLiteral("description"), fields.description);
    }
    if (fields.author != base.author) {
        patch.insert(QStringLiteral("author"), fields.author);
    }
    if (fields.ownerEmail != base.ownerEmail) {
        patch.insert(QStringLiteral("ownerEmail"), fields.ownerEmail);
    }
    // Example: a show loaded with a category the table lacks gets the default in the field, while
    // the base keeps the sent value, so the category is patched even when the user never touched
    // it.
    if (fields.category != base.category) {
        patch.insert(QStringLiteral("category"), fields.category);
    }
    if (fields.language != base.language) {
        patch.insert(QStringLiteral("language"), fields.language);
    }
    if (fields.explicitContent != base.explicitContent) {
        patch.insert(QStringLiteral("explicit"), fields.explicitContent);
    }
    return patch;
}

bool ShowInfoDraft::canSave(bool hasPendingArtwork) const {
    return m_loaded && !fields.title.isEmpty() && (hasPendingArtwork || !patch().isEmpty());
}

void ShowInfoDraft::saved(const ShowInfoFields& sent) {
    if (!m_loaded) {
        return;
    }
    // The sent fields become the base, so the next patch is measured against them.
    ShowInfoFields base = sent;
    // An emptied description was not sent: the service still holds the old one.
    if (sent.description.isEmpty()) {
        base.description = m_loaded->description;
    }
    m_loaded = base;
}
