/*
 * Maps each app action to a fixed string and to a pending-request flag that the interface can
 * watch. fromName reverses name() by scanning allActions(), so requestNamed turns a list of
 * strings into request() calls. request() only ever sets a flag to true; a flag goes back to false
 * only when a setter is called with false. Each setter emits its change signal only when the
 * stored value actually changes.
 */
#include "app/AppActionRouter.h"

QString AppActionRouter::name(Action action) {
    switch (action) {
    case Action::startRecording:
        return QStringLiteral("start-recording");
    case Action::openLibrary:
        return QStringLiteral("open-library");
    }
    return {};
}

std::optional<AppActionRouter::Action> AppActionRouter::fromName(const QString& name) {
    for (Action action : allActions()) {
        // The reverse lookup goes through name(), so a string matches only an action that
        // allActions() returns and name() spells exactly.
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
    // Created on first use on the heap, with no parent and never deleted, so the reference stays
    // valid for the life of the process.
    static AppActionRouter* router = new AppActionRouter;
    return *router;
}

AppActionRouter::AppActionRouter(QObject* parent) : QObject(parent) {}

void AppActionRouter::setStartRecordingRequested(bool requested) {
    // An equal value returns early, so requesting an action that is already pending emits nothing
    // a second time.
    if (m_startRecording == requested) {
        return;
    }
    m_startRecording = requested;
    emit startRecordingRequestedChanged(requested);
}

void AppActionRouter::setOpenLibraryRequested(bool requested) {
    if (m_openLibrary == requested) {
        return;
    }
    m_openLibrary = requested;
    emit openLibraryRequestedChanged(requested);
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
        // Names that match no action are skipped silently; the others are requested in list order.
        if (const auto action = fromName(n)) {
            request(*action);
        }
    }
}
