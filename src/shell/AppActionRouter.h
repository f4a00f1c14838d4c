#pragma once

// The two requests that reach the application from outside its windows: "録音を始める" and
// "ライブラリを開く". A desktop-entry action, a command-line option or a second launch raises a flag here;
// the home window observes the flags, resets each one just before it acts on it, and carries the request
// out. Raising a flag that is already raised changes nothing, so two requests before the home window
// handles them produce one action. Nothing is kept across runs.
//
// Threads: main thread only.

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class AppActionRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool startRecordingRequested READ startRecordingRequested WRITE setStartRecordingRequested
                   NOTIFY startRecordingRequestedChanged)
    Q_PROPERTY(bool openLibraryRequested READ openLibraryRequested WRITE setOpenLibraryRequested NOTIFY
                   openLibraryRequestedChanged)

public:
    enum class Action { startRecording, openLibrary };

    // The names of the actions on the command line ("--start-recording") and in the desktop entry.
    static QString name(Action action);
    static std::optional<Action> fromName(const QString& name);
    // The title the user sees ("録音を始める", "ライブラリを開く").
    static QString title(Action action);
    static QList<Action> allActions() { return {Action::startRecording, Action::openLibrary}; }

    static AppActionRouter& shared();
    explicit AppActionRouter(QObject* parent = nullptr);

    bool startRecordingRequested() const { return m_startRecording; }
    bool openLibraryRequested() const { return m_openLibrary; }
    // Announces only a change of value.
    void setStartRecordingRequested(bool requested);
    void setOpenLibraryRequested(bool requested);

    // Raises the flag of `action`.
    void request(Action action);
    // Raises the flags of the known names among `names`; unknown names are ignored.
    void requestNamed(const QStringList& names);

signals:
    void startRecordingRequestedChanged(bool requested);
    void openLibraryRequestedChanged(bool requested);

private:
    bool m_startRecording = false;
    bool m_openLibrary = false;
};
