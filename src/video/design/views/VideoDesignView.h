#pragma once

// The video design screen of one open project: a live canvas of the captioned video at the playhead with
// one drag handle, a toolbar under it, and a control panel of five tabs (layout, decor, text, focus,
// template) that edit the project's video design, export aspect, topics and focus assignments.
//
// Edits: discrete ones (switches, pickers, adds, removals, imports, applied templates, confirmed
// deletions) are one undo step each on the window's undo stack; so is each drag or resize on the canvas,
// written live while it moves and registered as one step when it ends (UndoGesture). The other continuous
// edits (slider drags, text fields, the toolbar's reset) write the project directly, so an undo after them
// returns to the last step and takes them back too. Deletions of design elements ask first; local templates
// are deleted at once from their row.
//
// The panel is rebuilt from the project after every change that did not come from the panel's own
// continuous controls (which would lose the slider being dragged or the field being typed in); the canvas
// follows every change, every playhead move and every decoded camera picture. While the programme plays it
// composes the playing cameras handed in through setLiveCameraMaker (each picture they show), otherwise the
// decoded picture at the playhead.
//
// File choosers and the cloud's sign-in state can be replaced (tests); import and tracking failures go to
// the "画像の取り込み" alert, template sharing reports in its status line.
//
// Threads: main thread. Background work (camera pictures, region fits, face tracking, camera imports and
// template sharing) reports back on the main thread and is dropped when the screen is closed first.

#include "document/CorvaleDocument.h"
#include "document/UndoGesture.h"
#include "video/design/DesignPreview.h"
#include "video/design/LiveCamera.h"
#include "video/design/views/DesignCanvas.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QUndoStack>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class CameraFrames;
class CorvaleDocument;
class DesignCanvas;
class FocusJobs;
class HostingStore;
class PlaybackClock;
class PlaybackEngine;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;
class SliderRow;
class TemplateCloud;
struct ShowTemplate;

class VideoDesignView : public QWidget {
    Q_OBJECT

public:
    enum class ControlTab { layout, decor, text, focus, templates };
    using DesignLayer = DesignPreview::Layer;
    enum class TextTarget { telop, topic };
    enum class Importer { image, item, video, showTemplate };

    VideoDesignView(CorvaleDocument* document, PlaybackEngine* player, QUndoStack* undoManager,
                    QWidget* parent = nullptr);
    ~VideoDesignView() override;

    static QString tabLabel(ControlTab tab);
    static QString layerLabel(DesignLayer layer);

    // --- Screen state -------------------------------------------------------------------------------
    ControlTab controlTab() const { return m_controlTab; }
    void setControlTab(ControlTab tab);
    DesignLayer layer() const { return m_layer; }
    void setLayer(DesignLayer layer);
    bool isCropping() const { return m_cropping; }
    void setCropping(bool cropping);
    std::optional<QUuid> editingFocusID() const { return m_editingFocusID; }
    std::optional<QUuid> editingItemID() const { return m_editingItemID; }
    std::optional<QUuid> editingOverlayID() const { return m_editingOverlayID; }
    std::optional<TextTarget> editingTextTarget() const { return m_editingTextTarget; }
    const std::optional<QString>& importError() const { return m_importError; }
    const QList<ShowTemplate>& templates() const;
    bool isCompact() const { return m_compact; }
    // The stacked arrangement or side by side; by default a window narrower than `compactWidth` stacks.
    void setCompact(bool compact);
    static constexpr int compactWidth = 700;

    // --- Actions of the cards (the buttons call these) ----------------------------------------------
    void setAspect(VideoExportOptions::Aspect aspect);
    void toggleEditOverlay(const QUuid& id);
    void toggleEditItem(const QUuid& id);
    void toggleEditFocus(const QUuid& id);
    void toggleTextTarget(TextTarget target);
    void endStatusEditing();
    void resetLayerRect();
    void addOverlay(const QUuid& trackID);
    void addFocusRegion();
    void assignCurrentBlock(const std::optional<QUuid>& regionID);
    void addTopicAtPlayhead();
    void jumpToTopic(const QUuid& groupID);
    // Typing: the group's title only, no step; the topic markers take it at the next add or delete.
    void setTopicTitle(const QUuid& groupID, const QString& title);
    void runFaceTrack(const QUuid& regionID);
    void clearFaceTrack(const QUuid& regionID);
    void saveTemplate(const QString& typedName);
    void applyTemplate(const QUuid& templateID);
    void deleteTemplate(const QUuid& templateID);
    void importFrom(Importer importer, const QString& path);
    // The image importer for a background or frame image.
    void importDesignImage(CorvaleDocument::DesignImageRole role, const QString& path);
    void choosePublish(const QUuid& templateID, bool chosen);
    void publishToShow();
    void pullFromShow();
    void selectShow(const std::optional<QString>& slug);
    // Pending deletions; the confirmation dialog then asks.
    void askDeleteItem(const QUuid& id);
    void askRemoveOverlay(const QUuid& id);
    void askDeleteFocusRegion(const QUuid& id);
    void askDeleteTopic(const QUuid& id);
    // The open confirmation or alert; null when none.
    QMessageBox* openDialog() const { return m_dialog; }

    // The caption style editor of the text tab (the caption style screens come later in the building order,
    // so the application hands the screen a maker): for the captions' or the topic titles' style, with or
    // without karaoke. Without one the cards show no style editor.
    using StyleEditorMaker = std::function<QWidget*(CorvaleDocument::BandStyle style, bool supportsKaraoke)>;
    void setStyleEditorMaker(StyleEditorMaker maker);

    // The cameras that play along while the programme plays (the video players come later in the building
    // order, so the application hands the screen a maker). While playback runs the canvas composes their
    // pictures, one camera per track; paused, scrubbed, or without a maker it composes the decoded picture
    // at the playhead.
    void setLiveCameraMaker(LiveCameraMaker maker);
    // The playing camera of a track; null when none plays (tests).
    LiveCamera* liveCamera(const QUuid& trackID) const;

    // Replaces the file chooser: given the importer, the chosen file or an empty string.
    void setFileChooser(std::function<QString(Importer)> chooser) { m_chooseFile = std::move(chooser); }
    // The sign-in state of the cloud section (the screen's own hosting store otherwise).
    void setCloudAccount(std::function<std::optional<QString>()> token,
                         std::function<QList<QPair<QString, QString>>()> shows);
    FocusJobs* focusJobs() const { return m_focusJobs; }
    DesignCanvas* canvas() const { return m_canvas; }
    QWidget* panel() const { return m_panel; }
    CameraFrames* cameraFrames() const { return m_frames; }
    // The canvas picture now, rendered at once (tests).
    void refreshCanvasNow();

signals:
    void stateChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Panel and cards (VideoDesignCards.cpp).
    void rebuildPanel();
    void schedulePanelRebuild();
    // Rebuilds now, or later while a control of the panel is held or typed in.
    void rebuildPanelWhenFree();
    QWidget* categoryTabs();
    QWidget* section(const QString& title, const QString& symbol,
                     const std::function<void(QVBoxLayout*)>& fill);
    QWidget* sliderRow(const QString& label, double value, double low, double high,
                       const std::function<QString(double)>& format,
                       const std::function<void(double)>& write);
    // Connects a row's moves to `write`, as the panel's own continuous edit (no rebuild under the drag).
    QWidget* listSlider(SliderRow* row, const std::function<void(double)>& write);
    void layoutCards(QVBoxLayout* into);
    void decorCards(QVBoxLayout* into);
    void textCards(QVBoxLayout* into);
    void focusCards(QVBoxLayout* into);
    void templateCards(QVBoxLayout* into);
    QWidget* imageRow(CorvaleDocument::DesignImageRole role, const std::optional<QString>& name,
                      const QString& hint);
    QWidget* dragOnCanvasButton(TextTarget target);
    QWidget* focusRegionRow(const FocusRegion& region);
    QWidget* cloudSection();

    // Toolbar and canvas (VideoDesignView.cpp).
    void arrange(bool compact);
    void rebuildToolbar();
    void refreshCanvas();
    void scheduleCanvas();
    DesignCanvas::Handle currentHandle();
    std::optional<TranscriptBlock> currentBlock() const;
    // The picture of a camera for the canvas: its playing picture while playback runs (the last decoded
    // still until the first arrives), else the decoded picture at the playhead (asked for).
    QImage cameraPicture(const VideoTrack& track, const QString& file, double sourceTime, QSize frameSize,
                         QSet<QUuid>* used);
    bool playsLive() const;
    void dropLiveCameras();
    double sourceTime() const;

    // Writes. `direct` writes have no undo step and do not rebuild the panel; `drag` writes a live value of
    // the canvas drag under way (the drag's end makes them one step).
    void edit(const std::function<void(CorvaleProject&)>& change);
    void direct(const std::function<void(CorvaleProject&)>& change);
    void drag(const std::function<void(CorvaleProject&)>& change);
    void setImportError(const QString& message);
    void chooseAndImport(Importer importer);
    void confirm(const QString& title, const QString& action, const std::function<void()>& onConfirm,
                 std::optional<QUuid>* pending);
    void reloadTemplates();
    void stateWasChanged();

    QPointer<CorvaleDocument> m_document;
    QPointer<PlaybackEngine> m_player;
    QPointer<QUndoStack> m_undo;
    UndoGesture m_canvasGesture;

    ControlTab m_controlTab = ControlTab::layout;
    DesignLayer m_layer = DesignLayer::video;
    bool m_cropping = false;
    std::optional<QUuid> m_editingFocusID;
    std::optional<double> m_videoNaturalRatio;
    std::optional<QUuid> m_ratioTrack;
    std::optional<QUuid> m_editingItemID;
    std::optional<TextTarget> m_editingTextTarget;
    std::optional<QUuid> m_editingOverlayID;
    std::optional<QUuid> m_overlayPendingDelete;
    bool m_videoImportBusy = false;
    std::optional<QUuid> m_itemPendingDelete;
    std::optional<QUuid> m_focusPendingDelete;
    std::optional<QUuid> m_topicPendingDelete;
    std::optional<QString> m_importError;
    std::optional<CorvaleDocument::DesignImageRole> m_importingRole;
    QString m_newEmphasisWord;
    bool m_refocusEmphasisWord = false; // an added word: the rebuilt field takes the typing back
    std::unique_ptr<QList<ShowTemplate>> m_templates;
    QSet<QUuid> m_publishChosen;
    QSet<QString> m_collapsedSections;
    std::optional<QString> m_selectedShowSlug;
    bool m_compact = false;
    bool m_compactChosen = false; // set by setCompact: the width no longer decides

    std::function<QString(Importer)> m_chooseFile;
    StyleEditorMaker m_styleEditorMaker;
    std::function<std::optional<QString>()> m_cloudToken;
    std::function<QList<QPair<QString, QString>>()> m_cloudShows;
    HostingStore* m_hosting = nullptr;
    TemplateCloud* m_cloud = nullptr;
    FocusJobs* m_focusJobs = nullptr;
    CameraFrames* m_frames = nullptr;
    LiveCameraMaker m_liveCameraMaker;
    std::map<QUuid, std::unique_ptr<LiveCamera>> m_liveCameras;

    QVBoxLayout* m_root = nullptr;
    QWidget* m_stage = nullptr;
    DesignCanvas* m_canvas = nullptr;
    QWidget* m_toolbar = nullptr;
    QVBoxLayout* m_toolbarLayout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_panel = nullptr;
    QPointer<QMessageBox> m_dialog;
    bool m_selfWrite = false;
    bool m_panelRebuildPending = false;
    bool m_canvasPending = false;
    std::shared_ptr<DesignCompositionInstruction::CaptionCache> m_captionCache;
    DesignPreview::ImageCache m_images;
};
