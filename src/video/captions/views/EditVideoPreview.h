#pragma once

// The video pane of the editing screen: the project's captioned-video design at the playhead, with the
// camera picture kept on the playback clock, the caption of the block being played (with karaoke timings
// when the style asks for them), the topic title of the current chapter and, in automatic focus mode, the
// camera and crop of the current focus region.
//
// Layout (full): header ("ビデオプレビュー" and the aspect badge), the picture box, the camera thumbnails
// (two tracks or more) and the footer (camera name, offset, "デザイン"), on a forest glass panel. Compact:
// the picture box and the thumbnails only. The host fixes the layout or lets the pane follow its window:
// compact exactly while the window is narrower than `compactWindowWidth` (the editor window's compact width,
// where its waveform gives way to the seek bar). Over the picture: the camera badge (two tracks or more), the
// speaker pill and "タップでデザイン" (at the picture's foot, lifted above a caption that lies there, so that
// the badges never hide the caption's words). A click on the picture box or on "デザイン" asks the host to
// open the design screen; a thumbnail chooses the camera; nothing else takes clicks.
//
// The pane only reads: it writes nothing to the project and registers no undo step. Everything shown is
// derived again (EditPreviewState) at every change of the project, the played block and the clock. The
// camera view is replaced when the shown track changes (a fresh player that loads and seeks); while the same
// track stays shown it keeps itself on the clock.
//
// Threads: main thread only.

#include "video/captions/EditPreviewState.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>

class CorvaleDocument;
class DesignCompositeView;
class PlaybackClock;
class PlaybackEngine;
class QUndoStack;
class QHBoxLayout;
class QLabel;
class SyncedVideoView;

class EditVideoPreview : public QWidget {
    Q_OBJECT

public:
    EditVideoPreview(CorvaleDocument* document, PlaybackEngine* player, PlaybackClock* clock,
                     QUndoStack* undoManager, std::function<void()> onOpenDesign, bool compact,
                     QWidget* parent = nullptr);
    ~EditVideoPreview() override;

    // Below this window width the pane that follows its window takes the compact layout.
    static constexpr int compactWindowWidth = 700;

    bool isCompact() const { return m_compact; }
    // Fixes the layout (and stops following the window).
    void setCompact(bool compact);
    // Makes the layout follow the width of the window the pane is in, now and at every resize or move to
    // another window.
    void followWindowWidth();
    bool followsWindowWidth() const { return m_followWindow; }
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    // What the pane shows now.
    const EditPreviewState& state() const { return m_state; }
    DesignCompositeView* designView() const { return m_design; }
    // The camera view now shown; null with the placeholder.
    SyncedVideoView* cameraView() const;
    // The picture box in the pane's coordinates.
    QRect pictureBox() const;
    // The parts, for tests and hosts: null when the layout has none.
    QWidget* header() const { return m_header; }
    QWidget* footer() const { return m_footer; }
    QWidget* thumbnailStrip() const { return m_thumbScroll; }
    QWidget* designButton() const { return m_designButton; }
    QList<QWidget*> thumbnails() const;
    // The texts of the badges over the picture, in the order drawn (empty when a badge is not shown).
    QString cameraBadgeText() const;
    QString speakerPillText() const;
    QString footerText() const;
    // The row of the speaker pill and "タップでデザイン" in the pane's coordinates: at the picture's foot, or
    // lifted just above a caption that lies there.
    QRect bottomBadgeRow() const;
    // The camera badge in the pane's coordinates: top right, or just below a topic title it would touch;
    // empty when not shown.
    QRect cameraBadgeRect() const;

    // Derives everything again and updates the picture.
    void refresh();

signals:
    void designRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class PreviewFrame;
    class Overlay;

    void rebuildLayout();
    void rebuildThumbnails();
    void updateCamera();
    void openDesign();
    void applyCompact(bool compact);
    void watchWindow();

    QPointer<CorvaleDocument> m_document;
    QPointer<PlaybackEngine> m_player;
    QPointer<PlaybackClock> m_clock;
    QUndoStack* m_undoManager = nullptr;
    std::function<void()> m_onOpenDesign;
    bool m_compact = false;
    bool m_followWindow = false;
    QPointer<QWidget> m_watchedWindow;
    int m_selectedIndex = 0;
    EditPreviewState m_state;

    PreviewFrame* m_frame = nullptr;
    DesignCompositeView* m_design = nullptr;
    Overlay* m_overlay = nullptr;
    QWidget* m_panel = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_footer = nullptr;
    QWidget* m_designButton = nullptr;
    QWidget* m_aspectBadge = nullptr;
    QLabel* m_footerName = nullptr;
    QLabel* m_footerOffset = nullptr;
    QScrollArea* m_thumbScroll = nullptr;
    QWidget* m_thumbRow = nullptr;
    QList<QWidget*> m_thumbs;
    int m_thumbCount = -1;
    std::optional<QUuid> m_cameraID;
    bool m_hasCamera = false;
    QPointer<SyncedVideoView> m_camera;
};
