/*
 * A vertical list of caller-built row widgets that turns mouse and key input into choice changes
 * and move or delete requests; it never reorders rows itself. m_rows keeps ids and widgets in
 * agenda order. m_chosen keeps ids, and offsets are recomputed from it on each use. A press
 * records the row, the point and the modifiers. A move past the start-drag distance turns the
 * press into a drag and updates m_markedGap, which paintEvent draws. A release either applies a
 * click or emits rowsMoved. Keys act only when no press is under way.
 */
#include "assistants/views/TopicAgendaList.h"

#include "app/Brand.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Colour of the drop line and its end dot.
const QColor purple(0x8e, 0x44, 0xc8);
}

TopicAgendaList::TopicAgendaList(QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    // Room above the first row and below the last for the drop line.
    m_layout->setContentsMargins(0, 4, 0, 4);
    m_layout->setSpacing(8);
    setAccessibleName(QStringLiteral("トピック"));
    // A click on a row (or anywhere in the list) gives it the focus, for the Delete key.
    setFocusPolicy(Qt::ClickFocus);
}

void TopicAgendaList::addRow(const QUuid& id, QWidget* row) {
    row->setParent(this);
    // A row added after setChosen picks up its "chosen" property from the current choice, so its
    // style sheet matches from the start.
    row->setProperty("chosen", m_chosen.contains(id));
    m_layout->addWidget(row);
    // The order of addRow calls is the agenda order; every offset the list reports is an index
    // into m_rows.
    m_rows.append(Row{id, row});
}

QList<QUuid> TopicAgendaList::chosen() const {
    QList<QUuid> ids;
    for (const Row& r : m_rows) {
        if (m_chosen.contains(r.id)) {
            ids.append(r.id);
        }
    }
    return ids;
}

void TopicAgendaList::setChosen(const QList<QUuid>& ids, const std::optional<QUuid>& anchor) {
    // Filtering through m_rows drops ids that have no row and keeps m_chosen in agenda order,
    // whatever order the ids arrive in.
    m_chosen.clear();
    for (const Row& r : m_rows) {
        if (ids.contains(r.id)) {
            m_chosen.append(r.id);
        }
    }
    m_anchor = anchor;
    // Rows style themselves by their "chosen" property.
    for (const Row& r : m_rows) {
        const bool chosen = m_chosen.contains(r.id);
        if (r.widget->property("chosen").toBool() != chosen) {
            r.widget->setProperty("chosen", chosen);
            // Style sheets do not re-evaluate property selectors on their own; the unpolish/polish
            // pair forces it, and only for rows whose state actually flipped.
            r.widget->style()->unpolish(r.widget);
            r.widget->style()->polish(r.widget);
        }
    }
    update();
}

int TopicAgendaList::rowAt(QPoint pos) const {
    for (int i = 0; i < m_rows.size(); ++i) {
        // Rows are children of this widget, so their geometry is in the same coordinates as pos.
        if (m_rows[i].widget->geometry().contains(pos)) {
            return i;
        }
    }
    return -1;
}

int TopicAgendaList::gapAt(int y) const {
    int gap = 0;
    for (const Row& r : m_rows) {
        // Example: with row centres at y = 20, 60 and 100, a y of 70 counts two centres above it
        // and returns gap 2, which means before the third row.
        if (r.widget->geometry().center().y() < y) {
            ++gap;
        }
    }
    return gap;
}

void TopicAgendaList::mousePressEvent(QMouseEvent* event) {
    const int position = rowAt(event->position().toPoint());
    // A press on the spacing between rows, or with any other button, is ignored so the parent (for
    // example a scroll area) can handle it.
    if (event->button() != Qt::LeftButton || position < 0) {
        event->ignore();
        return;
    }
    m_pressedRow = position;
    m_pressAt = event->position().toPoint();
    m_pressModifiers = event->modifiers();
    // Each new press starts as a possible click until it moves far enough.
    m_dragging = false;
}

void TopicAgendaList::mouseMoveEvent(QMouseEvent* event) {
    // Moves with no press on a row, such as hover or a press in a gap, do nothing.
    if (!m_pressedRow) {
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (!m_dragging) {
        // Movement shorter than the platform's start-drag distance, measured as Manhattan length,
        // counts as jitter, and the press stays a click.
        if ((pos - m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
            return;
        }
        m_dragging = true;
        // A drag of a row outside the choice moves that row alone.
        const QUuid pressed = m_rows[*m_pressedRow].id;
        if (!m_chosen.contains(pressed)) {
            // The choice is changed before the drag continues, so chosenRows() at release returns
            // just this row; the signal lets the owner store the choice.
            setChosen({pressed}, pressed);
            emit chosenChanged();
        }
    }
    m_markedGap = gapAt(pos.y());
    update();
}

void TopicAgendaList::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressedRow) {
        return;
    }
    const int pressed = *m_pressedRow;
    const bool dragged = m_dragging;
    // Press state is cleared before any signal is emitted, so handlers see the list as idle and
    // Delete works again.
    m_pressedRow.reset();
    m_dragging = false;
    m_markedGap.reset();
    update();
    if (!dragged) {
        // The click uses the modifiers held at press time, not those at release.
        clickRow(pressed, m_pressModifiers);
        return;
    }
    const QList<int> sources = chosenRows();
    // The destination is recomputed from the release point rather than taken from m_markedGap,
    // which was just cleared.
    const int destination = gapAt(event->position().toPoint().y());
    // Dropped where they already stand (a contiguous block into its own span): nothing moves.
    const bool inPlace = !sources.isEmpty() && sources.last() - sources.first() + 1 == sources.size() &&
                         destination >= sources.first() && destination <= sources.last() + 1;
    if (!sources.isEmpty() && !inPlace) {
        emit rowsMoved(sources, destination);
    }
}

QList<int> TopicAgendaList::chosenRows() const {
    QList<int> rows;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_chosen.contains(m_rows[i].id)) {
            rows.append(i);
        }
    }
    return rows;
}

void TopicAgendaList::clickRow(int position, Qt::KeyboardModifiers modifiers) {
    const QUuid id = m_rows[position].id;
    // Shift with an anchor chooses the inclusive range from the anchor to the clicked row and
    // keeps the anchor, so further Shift-clicks extend from the same row. If the anchor's row no
    // longer exists, from stays -1 and the code falls through to the Ctrl or plain click.
    if (modifiers & Qt::ShiftModifier && m_anchor) {
        int from = -1;
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].id == *m_anchor) {
                from = i;
            }
        }
        if (from >= 0) {
            QList<QUuid> ids;
            // Example: anchor at offset 4 and a click at offset 1 choose rows 1, 2, 3 and 4.
            for (int i = std::min(from, position); i <= std::max(from, position); ++i) {
                ids.append(m_rows[i].id);
            }
            setChosen(ids, m_anchor);
            emit chosenChanged();
            return;
        }
    }
    if (modifiers & Qt::ControlModifier) {
        QList<QUuid> ids = chosen();
        if (ids.contains(id)) {
            ids.removeAll(id);
        } else {
            ids.append(id);
        }
        // Ctrl moves the anchor to the toggled row, even when that row was just removed from the
        // choice.
        setChosen(ids, id);
    } else {
        setChosen({id}, id);
    }
    emit chosenChanged();
}

void TopicAgendaList::keyPressEvent(QKeyEvent* event) {
    const bool deleteKey = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    const QList<int> rows = chosenRows();
    // Keys other than Delete and Backspace, an empty choice, or a press in progress go to the base
    // class, so parents still receive the key.
    if (!deleteKey || rows.isEmpty() || m_pressedRow) {
        QWidget::keyPressEvent(event);
        return;
    }
    emit rowsDeleted(rows);
}

void TopicAgendaList::paintEvent(QPaintEvent*) {
    // The widget paints nothing outside a drag; rows draw themselves.
    if (!m_markedGap || m_rows.isEmpty()) {
        return;
    }
    // The drop line sits in the gap between two rows (above the first, below the last).
    const int gap = *m_markedGap;
    const int spacing = m_layout->spacing();
    int y = 0;
    if (gap < m_rows.size()) {
        // Half the spacing above a row's top lands in the middle of the gap; with spacing 8 and a
        // row top at 100, the line is drawn at y = 96.
        y = m_rows[gap].widget->geometry().top() - spacing / 2;
    } else {
        y = m_rows.last().widget->geometry().bottom() + spacing / 2;
    }
    // The clamp keeps the 2-px line inside the widget when the gap falls in the top or bottom
    // margin. The max keeps the upper bound at least 1 on a tiny widget, as std::clamp requires lo
    // <= hi.
    y = std::clamp(y, 1, std::max(1, height() - 2));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(purple, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, y), QPointF(width() - 4, y));
    p.setBrush(purple);
    // The filled dot marks the left end of the drop line.
    p.drawEllipse(QPointF(4, y), 3, 3);
}
