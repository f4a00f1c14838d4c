/*
 * Maps each action to its command-line name and its visible title, and raises the flag property
 * the action belongs to. request and requestNamed only ever set flags to true. Both setters go
 * through publishChange with their notify signal.
 */
#include "shell/AppActionRouter.h"

#include "platform/PublishedValue.h"

QString AppActionRouter::name(Action action) {
    switch (action) {
    case Action::startRecording:
        return QStringLiteral("start-recording");
    case Action::openLibrary:
        return QStringLiteral("open-library");
    }
    // This is reached only with a value outside the enum and gives an empty name.
    return {};
}

std::optional<AppActionRouter::Action> AppActionRouter::fromName(const QString& name) {
    // The search covers allActions() only, so a new action needs an entry there as well as a case
    // in name(). "open-library" matches; "--open-library" does not.
    for (Action action : allActions()) {
        if (AppActionRouter::name(action) == name) {
            return action;
        }
    }
    return std::nullopt;
}

QString AppActionRouter::title(Action action) {
    switch (action) {
    case Action::startRecording:
        return QStringLiteral("録音を始める");
    case Action::openLibrary:
        return QStringLiteral("ライブラリを開く");
    }
    return {};
}

AppActionRouter& AppActionRouter::shared() {
    // The router is allocated once and never deleted, so it outlives every window.
    static AppActionRouter* router = new AppActionRouter;
    return *router;
}

AppActionRouter::AppActionRouter(QObject* parent) : QObject(parent) {}

void AppActionRouter::setStartRecordingRequested(bool requested) {
    publishChange(this, m_startRecording, requested, &AppActionRouter::startRecordingRequestedChanged);
}

void AppActionRouter::setOpenLibraryRequested(bool requested) {
    publishChange(this, m_openLibrary, requested, &AppActionRouter::openLibraryRequestedChanged);
}

void AppActionRouter::request(Action action) {
    switch (action) {
    case Action::startRecording:
        setStartRecordingRequested(true);
        break;
    case Action::openLibrary:
        setOpenLibraryRequested(true);
        break;
    }
}

void AppActionRouter::requestNamed(const QStringList& names) {
    for (const QString& n : names) {
        // Unknown names are skipped. A repeated name raises the same flag again.
        if (const auto action = fromName(n)) {
            request(*action);
        }
    }
}
