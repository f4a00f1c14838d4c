#pragma once

// The agenda rows of the topic planner, in agenda order, chosen and dragged to a new place.
//
// A click on a row (outside its buttons) chooses it alone; Ctrl+click adds or removes it; Shift+click
// chooses the rows from the last one clicked to it. A drag that starts on a row moves the chosen rows
// (just the pressed one when it is not among them): while it runs a line marks the gap where they will go,
// and the release reports the move as agenda offsets before the move (rowsMoved), the form the
// controller's moveRows takes. A release in the gap they came from, or without a drag, moves nothing.
// Delete (or Backspace) while the list has the focus, which a click on a row gives it, deletes the chosen
// rows (rowsDeleted, agenda offsets, the form the controller's removeRows takes).
//
// The list holds the chosen topics by id, so a rebuild of the rows keeps them; rows that no longer exist
// drop out of the choice.
//
// Threads: main thread.

#include <QList>
#include <QUuid>
#include <QWidget>
#include <optional>

class QVBoxLayout;

class TopicAgendaList : public QWidget {
    Q_OBJECT

public:
    explicit TopicAgendaList(QWidget* parent = nullptr);

    // Appends the row of topic `id` (the list takes it).
    void addRow(const QUuid& id, QWidget* row);
    int rowCount() const { return int(m_rows.size()); }
    QWidget* row(int position) const { return m_rows.value(position).widget; }

    // The chosen topics, in agenda order.
    QList<QUuid> chosen() const;
    bool isChosen(const QUuid& id) const { return m_chosen.contains(id); }
    // The agenda offsets of the chosen rows, in agenda order.
    QList<int> chosenRows() const;
    // Sets the choice (ids of topics not listed are dropped) and the row Shift+click counts from.
    void setChosen(const QList<QUuid>& ids, const std::optional<QUuid>& anchor = std::nullopt);
    const std::optional<QUuid>& anchor() const { return m_anchor; }

    // The gap a drop at `y` (in this widget) goes to: the number of rows whose middle lies above it.
    int gapAt(int y) const;
    // The gap marked while a drag runs; none otherwise.
    std::optional<int> markedGap() const { return m_markedGap; }

signals:
    // The choice changed by a click.
    void chosenChanged();
    // The rows at `sources` (offsets before the move) go before the row at `destination` (the end when it
    // equals the row count).
    void rowsMoved(const QList<int>& sources, int destination);
    // The rows at these offsets are to be deleted.
    void rowsDeleted(const QList<int>& rows);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Row {
        QUuid id;
        QWidget* widget = nullptr;
    };
    int rowAt(QPoint pos) const;
    void clickRow(int position, Qt::KeyboardModifiers modifiers);

    QVBoxLayout* m_layout = nullptr;
    QList<Row> m_rows;
    QList<QUuid> m_chosen;
    std::optional<QUuid> m_anchor;
    // The press under way: the row pressed and where; whether it became a drag.
    std::optional<int> m_pressedRow;
    QPoint m_pressAt;
    Qt::KeyboardModifiers m_pressModifiers;
    bool m_dragging = false;
    std::optional<int> m_markedGap;
};
