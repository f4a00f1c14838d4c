#include "app/views/WindowPlacement.h"

#include "platform/Preferences.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVariantList>
#include <QWidget>
#include <algorithm>

WindowPlacement::WindowPlacement(QWidget* window, const QString& kind)
    : QObject(window), m_window(window), m_key(keyPrefix + kind) {
    m_settle.setSingleShot(true);
    m_settle.setInterval(400);
    connect(&m_settle, &QTimer::timeout, this, &WindowPlacement::store);
    window->installEventFilter(this);
}

WindowPlacement* WindowPlacement::attach(QWidget* window, const QString& kind) {
    auto* placement = new WindowPlacement(window, kind);
    placement->restoreOrCentre();
    return placement;
}

void WindowPlacement::centre(QWidget* window, const QRect& available) {
    const QSize frame = window->size() + frameAllowance;
    window->move(available.x() + std::max(0, (available.width() - frame.width()) / 2),
                 available.y() + std::max(0, (available.height() - frame.height()) / 2));
}

void WindowPlacement::restoreOrCentre() {
    // The window's own area (no frame) and whether it was maximised: the window manager puts its frame
    // around that area again, so the window comes back exactly where it was, launch after launch.
    const std::optional<QVariantList> stored = Preferences::shared().arrayValue(m_key);
    if (stored && stored->size() == 5) {
        const QRect area((*stored)[0].toInt(), (*stored)[1].toInt(), (*stored)[2].toInt(),
                         (*stored)[3].toInt());
        // Only onto a screen that is still there (the one it overlaps most), and whole on it.
        QScreen* screen = nullptr;
        qint64 overlap = 0;
        for (QScreen* candidate : QGuiApplication::screens()) {
            const QRect common = candidate->availableGeometry().intersected(area);
            if (!common.isEmpty() && qint64(common.width()) * common.height() > overlap) {
                overlap = qint64(common.width()) * common.height();
                screen = candidate;
            }
        }
        if (area.isValid() && screen) {
            const QRect available = screen->availableGeometry();
            const QSize size =
                area.size().boundedTo(available.size() - frameAllowance).expandedTo(m_window->minimumSize());
            const int x = std::clamp(area.x(), available.left(),
                                     std::max(available.left(), available.right() + 1 - size.width()));
            const int y = std::clamp(area.y(), available.top(),
                                     std::max(available.top(), available.bottom() + 1 - size.height()));
            m_window->setGeometry(QRect(QPoint(x, y), size));
            if ((*stored)[4].toBool()) {
                m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
            }
            m_restored = true;
        }
    }
    if (!m_restored) {
        if (QScreen* screen = m_window->screen()) {
            centre(m_window, screen->availableGeometry());
        }
    }
    // Not exactly over a window of the same kind that is showing already.
    const QString kind = m_key;
    for (bool moved = true; moved;) {
        moved = false;
        for (QWidget* other : QApplication::topLevelWidgets()) {
            // Near enough: the window manager's frame may shift a shown window by its border.
            if (other == m_window || !other->isVisible() ||
                (other->pos() - m_window->pos()).manhattanLength() > cascadeStep / 4) {
                continue;
            }
            const auto* placement = other->findChild<WindowPlacement*>(QString(), Qt::FindDirectChildrenOnly);
            if (placement && placement->m_key == kind) {
                m_window->move(m_window->pos() + QPoint(cascadeStep, cascadeStep));
                moved = true;
                break;
            }
        }
    }
}

void WindowPlacement::store() {
    m_settle.stop();
    // The area it has when not maximised; a maximised window comes back maximised over it.
    const bool maximized = m_window->isMaximized();
    const QRect area = maximized ? m_window->normalGeometry() : m_window->geometry();
    if (!area.isValid()) {
        return;
    }
    Preferences::shared().setValue(m_key,
                                   QVariantList{area.x(), area.y(), area.width(), area.height(), maximized});
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
            m_shown = true;
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_shown) {
                m_settle.start();
            }
            break;
        case QEvent::Close:
        case QEvent::Hide:
            if (m_shown) {
                store();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
