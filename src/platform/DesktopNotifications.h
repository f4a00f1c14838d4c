#pragma once

// Desktop notifications through the freedesktop notification service ("org.freedesktop.Notifications") on
// the session bus.
//
// Best effort throughout: without a session bus, without a notification server, or when the server refuses,
// post() gives no id and nothing else happens; it never throws and never blocks longer than its timeout.
//
// Threads: any thread may call; each call uses the session bus connection of the process.

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace DesktopNotifications {

inline constexpr const char* serviceName = "org.freedesktop.Notifications";
inline constexpr const char* objectPath = "/org/freedesktop/Notifications";
inline constexpr const char* interfaceName = "org.freedesktop.Notifications";

struct Notice {
    QString title;
    QString body;
    // Pairs of action key and label, as the protocol lists them (e.g. "default", "編集する").
    QStringList actions;
    // Freedesktop category hint, empty for none.
    QString category;
};

// Whether a notification server owns its name on the session bus right now.
bool serviceAvailable();

// Posts `notice` with the application's name and the default sound; gives the server's id for it, or none
// when nothing answered within `timeoutMs`.
std::optional<quint32> post(const Notice& notice, int timeoutMs = 2000);

// Posts `notice` from the global thread pool and returns at once: for callers on the main thread, where
// the bus call's wait must never stall the window.
void postInBackground(const Notice& notice);

// What the notification server says back about the notices it shows: an action the user chose, a notice
// that closed. It listens on the session bus for as long as it exists (main thread); without a bus it hears
// nothing. Every notice of the bus is heard: compare the id with the one post() gave.
class NoticeAnswers : public QObject {
    Q_OBJECT

public:
    explicit NoticeAnswers(QObject* parent = nullptr);
    bool isListening() const { return m_listening; }

signals:
    void actionInvoked(quint32 id, const QString& actionKey);
    void closed(quint32 id);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onClosed(uint id, uint reason);

private:
    bool m_listening = false;
};

} // namespace DesktopNotifications
