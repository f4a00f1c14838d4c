#pragma once

// The three-way control of the output aspect (16:9, 9:16, 1:1) that the design screen's layout tab shows.
// Pressing a segment calls `onSelect` with its aspect, also when it is the selected one, and changes nothing
// itself: the caller writes the project and hands the new selection back.
//
// Threads: main thread only.

#include "model/VideoExportOptions.h"

#include <QAbstractButton>
#include <QWidget>
#include <functional>

class AspectSwitcher : public QWidget {
    Q_OBJECT

public:
    using Aspect = VideoExportOptions::Aspect;

    AspectSwitcher(Aspect selected, std::function<void(Aspect)> onSelect, QWidget* parent = nullptr);

    void setSelected(Aspect aspect);
    Aspect selected() const { return m_selected; }
    // The segments in the order landscape, portrait, square.
    QList<QAbstractButton*> segments() const { return m_segments; }

private:
    Aspect m_selected;
    std::function<void(Aspect)> m_onSelect;
    QList<QAbstractButton*> m_segments;
};
