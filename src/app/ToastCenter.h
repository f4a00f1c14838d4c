#pragma once

// Short outcome messages at the bottom of an editor window.
//
// Each editor window owns one ToastCenter. At most one toast is current; show() replaces it at once and
// gives the new one its full duration. The dismiss timer belongs to the centre, so it dies with it (a
// closed window's pending timer does nothing) and it removes a toast only while that same toast (by id)
// is still current.
//
// Threads: main thread only.

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <functional>
#include <optional>

struct ToastMessage {
    enum class Style { info, success, warning };

    // Plain notices and notices that carry an action stay this many seconds.
    static constexpr double plainDuration = 3.0;
    static constexpr double actionDuration = 4.5;

    QUuid id = QUuid::createUuid();
    QString text;
    Style style = Style::info;
    std::optional<QString> actionLabel;
    std::function<void()> action;
    double duration = plainDuration;

    // The action button is shown only when both a label and an action are present.
    bool hasAction() const { return actionLabel.has_value() && bool(action); }

    static QString iconName(Style style);
    // The style's colour (Brand::info, Brand::leafBright, Brand::warn).
    static QColor colour(Style style);
};

class ToastCenter : public QObject {
    Q_OBJECT

public:
    explicit ToastCenter(QObject* parent = nullptr);

    const std::optional<ToastMessage>& current() const { return m_current; }

    // Shows `message` now, replacing any current toast, and removes it after its duration. A negative or
    // not-a-number duration counts as the plain 3 seconds; an infinite one keeps the toast until dismissed.
    void show(ToastMessage message);
    // Removes the current toast now; nothing happens when none is shown.
    void dismiss();
    // Runs the current toast's action (when it has one) and removes the toast.
    void triggerAction();

    // The time the current toast stays, in milliseconds (-1 when it stays until dismissed).
    static qint64 durationMilliseconds(double seconds);

signals:
    // The current toast was replaced, shown or removed.
    void currentChanged();

private:
    std::optional<ToastMessage> m_current;
    QTimer m_dismissTimer;
    QUuid m_timedId;
};
