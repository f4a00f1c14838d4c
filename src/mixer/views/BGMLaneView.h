#pragma once

// The background-music lane of the editing screen: 44 high, the whole edited programme across its width,
// the project's music clips as bars at their places, a shade after the end of the programme, a badge
// ("BGM" and "編集後"), the add menu at the right end and, while playing, a playhead.
//
// Entry point for the editor window:
//     BGMLaneView(document, player, undoStack, toasts, parent)
//     setPrimaryAudioPath(first track's file in the saved package, or nothing)
//     setOnError(callback receiving a whole Japanese message)
// The document, player, undo stack and toast centre must outlive the view (undo stack and toasts may be
// null). The rules live in BGMLane (lane()).

#include "mixer/BGMLane.h"

#include <QHash>
#include <QUuid>
#include <QWidget>

class BGMClipBar;
class QFileDialog;
class QMenu;
class QToolButton;

class BGMLaneView : public QWidget {
    Q_OBJECT

public:
    BGMLaneView(CorvaleDocument* document, PlaybackEngine* player, QUndoStack* undoStack, ToastCenter* toasts,
                QWidget* parent = nullptr);

    BGMLane* lane() const { return m_lane; }
    void setPrimaryAudioPath(const std::optional<QString>& path) { m_lane->setPrimaryAudioPath(path); }
    void setOnError(std::function<void(const QString&)> onError) { m_lane->setOnError(std::move(onError)); }

    // The timeline area (the content without the 4-point margins above and below).
    QRectF timelineArea() const;
    // The lane's badge ("BGM 編集後") at the top left of the timeline area; a bar beneath it shows its name
    // after the badge's right edge.
    QRectF badgeRect() const;
    // The bars in project order.
    QList<BGMClipBar*> bars() const;
    QToolButton* addButton() const { return m_add; }
    QMenu* addMenu() const { return m_menu; }
    // The x of the playhead while it is shown.
    std::optional<double> playheadX() const;
    // The file picker (opened by "ファイルから追加").
    void openFilePicker();
    QFileDialog* filePicker() const { return m_picker; }

    QSize sizeHint() const override { return {800, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void rebuildMenu();

    BGMLane* m_lane;
    QHash<QUuid, BGMClipBar*> m_bars;
    QList<QUuid> m_order;
    QWidget* m_overlay;
    QToolButton* m_add;
    QMenu* m_menu;
    QFileDialog* m_picker = nullptr;
};
