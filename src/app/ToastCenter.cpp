/*
 * Gives each toast style its icon and colour, and runs the centre's single current toast. show
 * stores the toast and starts a single-shot timer; the timeout and triggerAction both end in
 * dismiss, and each change of the current toast emits currentChanged. m_timedId records which
 * toast the pending timer was started for, so the timeout removes nothing else.
 */
#include "app/ToastCenter.h"

#include "app/Brand.h"

#include <cmath>
#include <limits>

QString ToastMessage::iconName(Style style) {
    switch (style) {
    case Style::info:
        return QStringLiteral("info.circle.fill");
    case Style::success:
        return QStringLiteral("checkmark.circle.fill");
    case Style::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    return QStringLiteral("info.circle.fill");
}

QColor ToastMessage::colour(Style style) {
    switch (style) {
    case Style::info:
        return Brand::info();
    case Style::success:
        return Brand::leafBright();
    case Style::warning:
        return Brand::warn();
    }
    return Brand::info();
}

ToastCenter::ToastCenter(QObject* parent) : QObject(parent) {
    m_dismissTimer.setSingleShot(true);
    m_dismissTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dismissTimer, &QTimer::timeout, this, [this] {
        // Only the toast this timer was started for may be removed by it.
        if (m_current && m_current->id == m_timedId) {
            dismiss();
        }
    });
}

// Examples: 4.5 gives 4500, -2 or NaN gives 3000, and infinity gives -1. QTimer::start takes an
// int, so any value whose milliseconds reach the int maximum also gives -1.
qint64 ToastCenter::durationMilliseconds(double seconds) {
    if (std::isnan(seconds) || seconds < 0) {
        seconds = ToastMessage::plainDuration;
    }
    if (std::isinf(seconds) || seconds * 1000.0 >= double(std::numeric_limits<int>::max())) {
        return -1;
    }
    return qint64(std::llround(seconds * 1000.0));
}

void ToastCenter::show(ToastMessage message) {
    // The old toast's pending timer must not run into the new toast's time.
    m_dismissTimer.stop();
    const qint64 ms = durationMilliseconds(message.duration);
    m_timedId = message.id;
    m_current = std::move(message);
    emit currentChanged();
    // With -1 no timer runs, so the toast stays until dismiss or the next show.
    if (ms >= 0) {
        m_dismissTimer.start(int(ms));
    }
}

void ToastCenter::dismiss() {
    // The timer stops even when no toast is current.
    m_dismissTimer.stop();
    if (!m_current) {
        return;
    }
    m_current.reset();
    emit currentChanged();
}

void ToastCenter::triggerAction() {
    if (!m_current || !m_current->hasAction()) {
        return;
    }
    // Take a copy first: the action may show another toast.
    const std::function<void()> action = m_current->action;
    const QUuid id = m_current->id;
    action();
    // If the action showed another toast, that toast stays; only the toast whose action ran is
    // removed.
    if (m_current && m_current->id == id) {
        dismiss();
    }
}
