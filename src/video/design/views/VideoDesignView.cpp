/*
 * Hosts the video design screen: a canvas that previews the composed picture with one draggable
 * handle, a toolbar under it, and a scrolling control panel, placed side by side or stacked
 * depending on width. Project writes take one of three paths: edit passes the undo stack, while
 * direct and drag set m_selfWrite so the document's change signal redraws the canvas without
 * rebuilding the panel. The editing state (text target, camera window, focus region, foreground
 * item, layer, crop mode) decides which handle the canvas shows and what the toolbar says, and
 * each change to it goes through stateWasChanged. Redraws are coalesced by scheduleCanvas into one
 * refreshCanvas per event-loop turn, which takes camera pictures from live cameras while playing
 * and from still decodes otherwise. Confirmations and error boxes share the single m_dialog slot,
 * and a new one replaces any box already open.
 */
#include "video/design/views/VideoDesignView.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "hosting/HostingStore.h"
#include "platform/DomainError.h"
#include "platform/FileSafety.h"
#include "platform/Icons.h"
#include "video/design/DesignLookups.h"
#include "video/design/FocusJobs.h"
#include "video/design/TemplateActions.h"
#include "video/design/TopicEdits.h"
#include "video/design/views/DesignWidgets.h"

#include <QDir>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

// Builds the stage (canvas over toolbar) and the scroll area once; arrange then places them, and
// every later arrangement reuses the same two widgets. The caption cache is created with a budget
// of 64LL << 20 = 67,108,864.
VideoDesignView::VideoDesignView(CorvaleDocument* document, PlaybackEngine* player, QUndoStack* undoManager,
                                 QWidget* parent)
    : QWidget(parent), m_document(document), m_player(player), m_undo(undoManager),
      m_canvasGesture(document, undoManager), m_templates(std::make_unique<QList<ShowTemplate>>()),
      m_captionCache(DesignCompositionInstruction::makeCaptionCache(64LL << 20)) {
    // The template cloud client, focus jobs and still-frame cache are children of this view, so Qt
    // deletes them with it.
    m_cloud = new TemplateCloud(this);
    m_focusJobs = new FocusJobs(document, undoManager, this);
    m_frames = new CameraFrames(this);

    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    m_stage = new QWidget(this);
    auto* stage = new QVBoxLayout(m_stage);
    stage->setContentsMargins(16, 16, 16, 16);
    stage->setSpacing(10);
    m_canvas = new DesignCanvas(m_stage);
    stage->addWidget(m_canvas, 1);
    // Each drag on the canvas is one undo step, back to the project as it was before the drag.
    connect(m_canvas, &DesignCanvas::dragFinished, this, [this] { m_canvasGesture.finish(); });
    m_toolbar = new QWidget(m_stage);
    m_toolbarLayout = new QVBoxLayout(m_toolbar);
    m_toolbarLayout->setContentsMargins(0, 0, 0, 0);
    stage->addWidget(m_toolbar);
    stage->addStretch();

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Starts in the wide arrangement; resizeEvent switches to compact later when the width falls
    // below compactWidth, unless setCompact has fixed the choice.
    arrange(false);

    // Maps each importer to a file filter, with image and item sharing the picture filter;
    // chooseAndImport ignores the empty path of a cancelled dialog.
    m_chooseFile = [this](Importer importer) {
        QString filter;
        switch (importer) {
        case Importer::image:
        case Importer::item:
            filter = QStringLiteral("画像 (*.png *.jpg *.jpeg *.webp *.bmp *.gif)");
            break;
        case Importer::video:
            filter = QStringLiteral("動画 (*.mp4 *.mov *.m4v *.mkv *.webm)");
            break;
        case Importer::showTemplate:
            filter = QStringLiteral("番組テンプレート (*.zstemplate *.json)");
            break;
        }
        return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    };

    if (document) {
        // Writes made by direct or drag set m_selfWrite around the mutation, so their change
        // signal only redraws the canvas; the panel is rebuilt for undoable edits and for changes
        // from elsewhere.
        connect(document, &CorvaleDocument::projectChanged, this, [this] {
            scheduleCanvas();
            if (!m_selfWrite) {
                schedulePanelRebuild();
            }
        });
    }
    if (player) {
        // A new current block can change the telop text, the video crop and which region the block
        // is assigned to, so both the canvas and the panel refresh.
        connect(player, &PlaybackEngine::currentBlockIDChanged, this, [this] {
            scheduleCanvas();
            schedulePanelRebuild();
        });
        if (player->clock()) {
            // Clock ticks only redraw the canvas; the panel is not rebuilt on each tick.
            connect(player->clock(), &PlaybackClock::sourceTimeChanged, this, [this] { scheduleCanvas(); });
        }
        connect(player, &PlaybackEngine::isPlayingChanged, this, [this](bool playing) {
            // Stopped: the canvas shows the picture at the playhead again, decoded on demand.
            if (!playing) {
                dropLiveCameras();
            }
            scheduleCanvas();
        });
    }
    // A still frame decoded in the background arrives here, and the redraw picks it up from
    // m_frames.
    connect(m_frames, &CameraFrames::frameReady, this, [this] { scheduleCanvas(); });
    // Cards and toolbar take the look's colours when built: a new look builds them again.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] {
        rebuildToolbar();
        schedulePanelRebuild();
        scheduleCanvas();
    });
    // Focus job failures reuse the import warning dialog.
    connect(m_focusJobs, &FocusJobs::failed, this,
            [this](const QString& message) { setImportError(message); });
    connect(m_focusJobs, &FocusJobs::trackingChanged, this, [this] { schedulePanelRebuild(); });
    connect(m_focusJobs, &FocusJobs::trackingProgressChanged, this, [this] { schedulePanelRebuild(); });
    connect(m_cloud, &TemplateCloud::changed, this, [this] { schedulePanelRebuild(); });
    // After templates are fetched from a show, the local list is reread through reloadTemplates.
    connect(m_cloud, &TemplateCloud::templatesFetched, this, [this] { reloadTemplates(); });

    // Unlike the signal handlers above, the first template load, toolbar, panel and canvas refresh
    // run right away; refreshCanvas draws nothing while the view is hidden, and showEvent
    // schedules the draw again.
    reloadTemplates();
    rebuildToolbar();
    rebuildPanel();
    refreshCanvas();
}

VideoDesignView::~VideoDesignView() = default;

// An enum value outside the switch falls through and gets an empty label.
QString VideoDesignView::tabLabel(ControlTab tab) {
    switch (tab) {
    case ControlTab::layout:
        return QStringLiteral("レイアウト");
    case ControlTab::decor:
        return QStringLiteral("装飾");
    case ControlTab::text:
        return QStringLiteral("テキスト");
    case ControlTab::focus:
        return QStringLiteral("フォーカス");
    case ControlTab::templates:
        return QStringLiteral("テンプレ");
    }
    return QString();
}

// The order of these labels matches the toolbar's layer picker, whose segment index is cast
// straight to DesignLayer.
QString VideoDesignView::layerLabel(DesignLayer layer) {
    switch (layer) {
    case DesignLayer::video:
        return QStringLiteral("映像");
    case DesignLayer::background:
        return QStringLiteral("背景");
    case DesignLayer::frame:
        return QStringLiteral("前景");
    }
    return QString();
}

// Returns the list that reloadTemplates assigns into in place, so a reference held across a reload
// sees the new contents.
const QList<ShowTemplate>& VideoDesignView::templates() const {
    return *m_templates;
}

// The switch is posted to the next event-loop turn and the width is checked again there, so a
// burst of resizes crossing compactWidth back and forth settles on the final width. Once
// setCompact has set m_compactChosen, nothing here rearranges the view.
void VideoDesignView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool narrow = width() < compactWidth;
    if (!m_compactChosen && narrow != m_compact) {
        // After this event: the arrangement is rebuilt outside the resize.
        QTimer::singleShot(0, this, [this] {
            const bool stillNarrow = width() < compactWidth;
            if (!m_compactChosen && stillNarrow != m_compact) {
                arrange(stillNarrow);
            }
        });
    }
}

// An explicit choice wins over the width from now on: resizeEvent never switches the arrangement
// again.
void VideoDesignView::setCompact(bool compact) {
    m_compactChosen = true;
    arrange(compact);
}

// Tears down the previous arrangement and rebuilds it around the same stage and scroll area, then
// rebuilds the toolbar and schedules the panel, since both depend on m_compact.
void VideoDesignView::arrange(bool compact) {
    m_compact = compact;
    // Take the parts out of whatever arrangement holds them, then lay them out again.
    m_stage->setParent(this);
    m_scroll->setParent(this);
    // Every other widget in the root layout, such as the old row, is deleted later; the two kept
    // parts are skipped.
    while (QLayoutItem* item = m_root->takeAt(0)) {
        if (QWidget* w = item->widget(); w && w != m_stage && w != m_scroll) {
            w->deleteLater();
        }
        delete item;
    }
    // The panel widget is kept for reuse; any other content of the scroll area is discarded.
    if (QWidget* old = m_scroll->takeWidget(); old && old != m_panel) {
        old->deleteLater();
    }
    if (!compact) {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(0);
        // Wide: the canvas height follows its width, and the panel is a fixed 380-pixel column
        // with a one-pixel divider between them.
        m_canvas->setMinimumHeight(0);
        m_canvas->setFollowsWidth(true);
        h->addWidget(m_stage, 1);
        auto* line = new QFrame(row);
        line->setFixedWidth(1);
        // The stylesheet is given as a function of Brand::ink() at 0.1 alpha rather than as a
        // fixed string.
        LookFollow::styleSheet(line, [] {
            return QStringLiteral("background: rgba(%1,%2,%3,0.1);")
                .arg(Brand::ink().red())
                .arg(Brand::ink().green())
                .arg(Brand::ink().blue());
        });
        h->addWidget(line);
        m_scroll->setFixedWidth(380);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        h->addWidget(m_scroll);
        m_root->addWidget(row);
    } else {
        // Compact: the scroll area's fixed width is undone, the canvas gets a fixed 300-pixel
        // height, and only the scroll area is added to the root layout.
        m_scroll->setMinimumWidth(0);
        m_scroll->setMaximumWidth(QWIDGETSIZE_MAX);
        m_canvas->setFollowsWidth(false);
        m_canvas->setFixedHeight(300);
        m_root->addWidget(m_scroll);
    }
    // Changing a widget's parent hides it, so both parts are shown explicitly after the
    // reparenting above.
    m_stage->show();
    m_scroll->show();
    rebuildToolbar();
    schedulePanelRebuild();
}

// Stores functions rather than values, so the token and the show list are read when they are
// needed. Once a token provider is set, showEvent no longer creates its own HostingStore.
void VideoDesignView::setCloudAccount(std::function<std::optional<QString>()> token,
                                      std::function<QList<QPair<QString, QString>>()> shows) {
    m_cloudToken = std::move(token);
    m_cloudShows = std::move(shows);
    schedulePanelRebuild();
}

void VideoDesignView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    dropLiveCameras(); // a hidden screen decodes nothing
}

// Templates are reread on every show. Without a token provider, a HostingStore is created once
// and, when it already holds a session token, its show list is refreshed and the panel rebuilt
// after that.
void VideoDesignView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reloadTemplates();
    scheduleCanvas();
    if (!m_cloudToken) {
        if (!m_hosting) {
            m_hosting = new HostingStore(this);
            connect(m_hosting, &HostingStore::sessionTokenChanged, this, [this] { schedulePanelRebuild(); });
        }
        if (m_hosting->sessionToken()) {
            m_hosting->refreshShows().then(this, [this] { schedulePanelRebuild(); });
        }
    }
    schedulePanelRebuild();
}

// --- State ---------------------------------------------------------------------------------------------

void VideoDesignView::stateWasChanged() {
    // Single funnel for editing-state changes: the toolbar is rebuilt now, the panel and canvas
    // are scheduled, and stateChanged is emitted.
    rebuildToolbar();
    schedulePanelRebuild();
    scheduleCanvas();
    emit stateChanged();
}

void VideoDesignView::setControlTab(ControlTab tab) {
    m_controlTab = tab;
    stateWasChanged();
}

void VideoDesignView::setLayer(DesignLayer layer) {
    m_layer = layer;
    stateWasChanged();
}

void VideoDesignView::setCropping(bool cropping) {
    m_cropping = cropping;
    stateWasChanged();
}

// Editing a camera window excludes every other target; toggling the same id turns editing off and
// leaves nothing in edit.
void VideoDesignView::toggleEditOverlay(const QUuid& id) {
    m_editingTextTarget.reset();
    m_editingItemID.reset();
    m_editingFocusID.reset();
    m_editingOverlayID = m_editingOverlayID == id ? std::nullopt : std::optional<QUuid>(id);
    stateWasChanged();
}

// Item editing clears the text target and camera window but keeps a focus region in edit;
// currentHandle gives that region the canvas first.
void VideoDesignView::toggleEditItem(const QUuid& id) {
    m_editingTextTarget.reset();
    m_editingOverlayID.reset();
    m_editingItemID = m_editingItemID == id ? std::nullopt : std::optional<QUuid>(id);
    stateWasChanged();
}

void VideoDesignView::toggleEditFocus(const QUuid& id) {
    // A foreground item in edit stays so: ending the region's editing gives the canvas back to the item.
    m_editingTextTarget.reset();
    m_editingOverlayID.reset();
    if (m_editingFocusID == id) {
        m_editingFocusID.reset();
    } else {
        m_editingFocusID = id;
        // fitRegion runs only when a region is selected; deselecting starts no job.
        m_focusJobs->fitRegion(id);
    }
    stateWasChanged();
}

// Choosing a text target clears every other edit and leaves crop mode, since the point handle
// replaces the layer rectangle on the canvas.
void VideoDesignView::toggleTextTarget(TextTarget target) {
    if (m_editingTextTarget == target) {
        m_editingTextTarget.reset();
    } else {
        m_editingFocusID.reset();
        m_editingItemID.reset();
        m_editingOverlayID.reset();
        m_cropping = false;
        m_editingTextTarget = target;
    }
    stateWasChanged();
}

// Each press of the toolbar's done button peels one level: the text target first, then a camera
// window, and only then the focus region and item together. Example: with a region and an item
// both in edit, one press clears both.
void VideoDesignView::endStatusEditing() {
    if (m_editingTextTarget) {
        m_editingTextTarget.reset();
    } else if (m_editingOverlayID) {
        m_editingOverlayID.reset();
    } else {
        m_editingFocusID.reset();
        m_editingItemID.reset();
    }
    stateWasChanged();
}

// --- Writes --------------------------------------------------------------------------------------------

void VideoDesignView::edit(const std::function<void(CorvaleProject&)>& change) {
    // Undoable write: the change is passed to mutate with the undo stack. m_selfWrite stays false,
    // so the change signal also rebuilds the panel. With no document, every write path here is a
    // no-op.
    if (m_document) {
        m_document->mutate(m_undo, change);
    }
}

void VideoDesignView::direct(const std::function<void(CorvaleProject&)>& change) {
    if (!m_document) {
        return;
    }
    // m_selfWrite brackets the mutate call so the projectChanged handler skips the panel rebuild;
    // callers that need the panel refreshed schedule it themselves, as resetLayerRect does. No
    // undo stack is passed.
    m_selfWrite = true;
    m_document->mutate(nullptr, change);
    m_selfWrite = false;
}

void VideoDesignView::drag(const std::function<void(CorvaleProject&)>& change) {
    if (!m_document) {
        return;
    }
    m_selfWrite = true;
    // Live drag updates go through the canvas gesture, which the dragFinished handler closes into
    // one undo step; the flag keeps the panel from rebuilding on each move.
    m_canvasGesture.live(change);
    m_selfWrite = false;
}

// Any dialog already open is replaced. m_importError holds the message only while this box is
// open, and finishing the box clears it.
void VideoDesignView::setImportError(const QString& message) {
    m_importError = message;
    if (m_dialog) {
        m_dialog->deleteLater();
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("画像の取り込み"), message,
                                QMessageBox::Ok, this);
    box->button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this] { m_importError.reset(); });
    m_dialog = box;
    box->open();
}

// Shared by the delete and remove prompts. Cancel is both the default and the escape button, so
// Enter or Escape never confirms. pending points at the member that marks the entry awaiting an
// answer; it is cleared on either answer, and the state is refreshed.
void VideoDesignView::confirm(const QString& title, const QString& action,
                              const std::function<void()>& onConfirm, std::optional<QUuid>* pending) {
    if (m_dialog) {
        m_dialog->deleteLater();
    }
    auto* box = new QMessageBox(QMessageBox::Question, title, QString(), QMessageBox::NoButton, this);
    QPushButton* yes = box->addButton(action, QMessageBox::DestructiveRole);
    QPushButton* no = box->addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box->setDefaultButton(no);
    box->setEscapeButton(no);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, yes, onConfirm, pending] {
        // Only the destructive button runs the action; closing the box any other way counts as
        // cancel.
        if (box->clickedButton() == yes) {
            onConfirm();
        }
        pending->reset();
        stateWasChanged();
    });
    m_dialog = box;
    box->open();
}

// If the item being deleted is in edit, its edit state is cleared first; the removal receives the
// undo stack.
void VideoDesignView::askDeleteItem(const QUuid& id) {
    m_itemPendingDelete = id;
    confirm(
        QStringLiteral("この前景アイテムを削除しますか?"), QStringLiteral("削除"),
        [this, id] {
            if (m_editingItemID == id) {
                m_editingItemID.reset();
            }
            if (m_document) {
                m_document->removeForegroundItem(id, m_undo);
            }
        },
        &m_itemPendingDelete);
}

// The removal goes through edit, so one undo restores the camera window; an unknown id removes
// nothing.
void VideoDesignView::askRemoveOverlay(const QUuid& id) {
    m_overlayPendingDelete = id;
    confirm(
        QStringLiteral("このワイプ映像を外しますか?"), QStringLiteral("外す"),
        [this, id] {
            if (m_editingOverlayID == id) {
                m_editingOverlayID.reset();
            }
            edit([id](CorvaleProject& p) {
                p.videoDesign.videoOverlays.removeIf([id](const VideoOverlay& o) { return o.id == id; });
            });
        },
        &m_overlayPendingDelete);
}

void VideoDesignView::askDeleteFocusRegion(const QUuid& id) {
    m_focusPendingDelete = id;
    confirm(
        QStringLiteral("この人物枠を削除しますか?"), QStringLiteral("削除"),
        [this, id] {
            // The region is looked up again when the answer comes, because the project can change
            // while the dialog is open; if the region has gone, confirming does nothing.
            if (!m_document || !m_document->project().videoDesign.focusRegion(id)) {
                return;
            }
            if (m_editingFocusID == id) {
                m_editingFocusID.reset();
            }
            edit([id](CorvaleProject& p) {
                // Blocks assigned to it keep the id: they select no pill and fall back to automatic
                // focus, and an undo of the deletion finds their assignment intact.
                p.videoDesign.focusRegions.removeIf([id](const FocusRegion& r) { return r.id == id; });
            });
        },
        &m_focusPendingDelete);
}

void VideoDesignView::askDeleteTopic(const QUuid& id) {
    m_topicPendingDelete = id;
    confirm(
        QStringLiteral("この章を削除しますか?"), QStringLiteral("削除"),
        [this, id] {
            if (!m_document) {
                return;
            }
            // The same recheck for the chapter: only an id still present among the groups reaches
            // TopicEdits::deleteTopic.
            const auto& groups = m_document->project().groups;
            if (std::none_of(groups.begin(), groups.end(),
                             [id](const BlockGroup& g) { return g.id == id; })) {
                return;
            }
            edit([id](CorvaleProject& p) { TopicEdits::deleteTopic(p, id); });
        },
        &m_topicPendingDelete);
}

// --- Card actions --------------------------------------------------------------------------------------

void VideoDesignView::setAspect(VideoExportOptions::Aspect aspect) {
    // Choosing the aspect that is already set makes no mutate call.
    if (!m_document || m_document->project().videoExport.aspect == aspect) {
        return;
    }
    edit([aspect](CorvaleProject& p) { p.videoExport.aspect = aspect; });
}

void VideoDesignView::resetLayerRect() {
    // Layer and crop mode are copied before the write, so the reset hits the rectangle shown now:
    // crop in crop mode, dest otherwise.
    const DesignLayer layer = m_layer;
    const bool cropping = m_cropping;
    direct([layer, cropping](CorvaleProject& p) {
        LayerPlacement& placement = DesignPreview::placement(p.videoDesign, layer);
        (cropping ? placement.crop : placement.dest) = NormRect::full();
    });
    // direct sets m_selfWrite, so the change signal skips the panel and the rebuild is scheduled
    // here.
    schedulePanelRebuild();
}

void VideoDesignView::addOverlay(const QUuid& trackID) {
    // The new camera window gets a fresh id and the default placement in one undoable edit, then
    // becomes the only thing in edit, so its handle takes the canvas.
    VideoOverlay overlay;
    overlay.id = QUuid::createUuid();
    overlay.videoTrackID = trackID;
    overlay.placement = VideoOverlay::defaultPlacement();
    edit([overlay](CorvaleProject& p) { p.videoDesign.videoOverlays.append(overlay); });
    m_editingTextTarget.reset();
    m_editingItemID.reset();
    m_editingFocusID.reset();
    m_editingOverlayID = overlay.id;
    stateWasChanged();
}

void VideoDesignView::addFocusRegion() {
    if (!m_document) {
        return;
    }
    const CorvaleProject& project = m_document->project();
    // n is the count before adding. Example: with two regions, the new one is numbered 3 and takes
    // speakers[2] when the transcript has at least three speakers.
    const qsizetype n = project.videoDesign.focusRegions.size();
    FocusRegion region;
    region.id = QUuid::createUuid();
    region.name = QStringLiteral("人物%1").arg(n + 1);
    // The default rectangle is centred: 0.28 + 0.44 / 2 = 0.5 across and 0.24 + 0.52 / 2 = 0.5
    // down.
    region.rect = NormRect{0.28, 0.24, 0.44, 0.52};
    region.shape = FocusShape::wide;
    // The n-th region reacts to the n-th speaker of the transcript, so automatic switching follows someone
    // from the start; past the last speaker a region waits for its speaker menu.
    const QStringList speakers = DesignLookups::detectedSpeakers(project);
    if (n < speakers.size()) {
        region.speaker = speakers[n];
    }
    // The region and the switch to automatic focus are one step: one undo takes back both.
    edit([region](CorvaleProject& p) {
        p.videoDesign.focusRegions.append(region);
        p.videoDesign.focusMode = FocusMode::automatic;
    });
    // A camera window or an item in edit stays so; the region takes the canvas when nothing above it does.
    m_editingTextTarget.reset();
    m_editingFocusID = region.id;
    m_focusJobs->fitRegion(region.id);
    stateWasChanged();
}

// nullopt clears the assignment. With no current block nothing is written, and only the first
// block with the id is changed.
void VideoDesignView::assignCurrentBlock(const std::optional<QUuid>& regionID) {
    const auto block = currentBlock();
    if (!block) {
        return;
    }
    const QUuid blockID = block->id;
    edit([blockID, regionID](CorvaleProject& p) {
        for (TranscriptBlock& b : p.blocks) {
            if (b.id == blockID) {
                b.focusRegionID = regionID;
                break;
            }
        }
    });
}

void VideoDesignView::addTopicAtPlayhead() {
    const auto block = currentBlock();
    if (!block) {
        return;
    }
    const QUuid id = block->id;
    edit([id](CorvaleProject& p) { TopicEdits::addTopicAt(p, id); });
}

// Only the first group with the id is used; a group with no first block still ends the search
// without moving the playhead. The clock is set before the current block id.
void VideoDesignView::jumpToTopic(const QUuid& groupID) {
    if (!m_document || !m_player) {
        return;
    }
    for (const BlockGroup& group : m_document->project().groups) {
        if (group.id != groupID) {
            continue;
        }
        if (const auto block = TopicEdits::firstBlock(m_document->project(), group)) {
            if (m_player->clock()) {
                m_player->clock()->setSourceTime(SourceTime(block->start));
            }
            m_player->setCurrentBlockID(block->id);
        }
        return;
    }
}

void VideoDesignView::setTopicTitle(const QUuid& groupID, const QString& title) {
    // Title changes bypass the undo stack and, through m_selfWrite, the panel rebuild.
    direct([&](CorvaleProject& p) { TopicEdits::setTitle(p, groupID, title); });
}

// Tracking runs in FocusJobs; its trackingChanged and trackingProgressChanged signals rebuild the
// panel.
void VideoDesignView::runFaceTrack(const QUuid& regionID) {
    m_focusJobs->trackRegion(regionID);
}

// Dropping the face track is one undoable edit; an unknown region id changes nothing inside it.
void VideoDesignView::clearFaceTrack(const QUuid& regionID) {
    edit([regionID](CorvaleProject& p) {
        for (FocusRegion& r : p.videoDesign.focusRegions) {
            if (r.id == regionID) {
                r.faceTrack.reset();
                break;
            }
        }
    });
}

void VideoDesignView::reloadTemplates() {
    *m_templates = TemplateStore::list();
    schedulePanelRebuild();
}

// The stored name comes from TemplateActions::savedName applied to the typed text, and the content
// from captureShowTemplate; the list is reread afterwards.
void VideoDesignView::saveTemplate(const QString& typedName) {
    if (!m_document) {
        return;
    }
    TemplateStore::save(
        ShowTemplate::of(TemplateActions::savedName(typedName), m_document->captureShowTemplate()));
    reloadTemplates();
}

// The id is looked up in the cached list, so a template missing from the last reload is ignored. A
// DomainError from applying it is shown in the warning dialog.
void VideoDesignView::applyTemplate(const QUuid& templateID) {
    if (!m_document) {
        return;
    }
    for (const ShowTemplate& t : *m_templates) {
        if (t.id != templateID) {
            continue;
        }
        try {
            TemplateActions::apply(*m_document, t, m_undo);
        } catch (const DomainError& e) {
            setImportError(e.localizedDescription());
        }
        return;
    }
}

void VideoDesignView::deleteTemplate(const QUuid& templateID) {
    TemplateStore::remove(templateID);
    // The publish selection forgets the deleted template before the list is reread.
    m_publishChosen.remove(templateID);
    reloadTemplates();
}

void VideoDesignView::choosePublish(const QUuid& templateID, bool chosen) {
    if (chosen) {
        m_publishChosen.insert(templateID);
    } else {
        m_publishChosen.remove(templateID);
    }
    schedulePanelRebuild();
}

void VideoDesignView::selectShow(const std::optional<QString>& slug) {
    m_selectedShowSlug = slug;
    schedulePanelRebuild();
}

void VideoDesignView::publishToShow() {
    // A token provider from setCloudAccount takes precedence; otherwise the HostingStore session
    // token is used, and with neither there is no token.
    const std::optional<QString> token =
        m_cloudToken ? m_cloudToken() : (m_hosting ? m_hosting->sessionToken() : std::nullopt);
    if (!token || !m_selectedShowSlug) {
        return;
    }
    // Only templates still in the cached list are sent; ids in m_publishChosen with no listed
    // template are ignored, and an empty selection sends nothing.
    QList<ShowTemplate> chosen;
    for (const ShowTemplate& t : *m_templates) {
        if (m_publishChosen.contains(t.id)) {
            chosen.append(t);
        }
    }
    if (chosen.isEmpty()) {
        return;
    }
    m_cloud->publish(*token, *m_selectedShowSlug, chosen);
}

void VideoDesignView::pullFromShow() {
    const std::optional<QString> token =
        m_cloudToken ? m_cloudToken() : (m_hosting ? m_hosting->sessionToken() : std::nullopt);
    if (!token || !m_selectedShowSlug) {
        return;
    }
    // The pulled templates come back through templatesFetched, which reloads the list.
    m_cloud->pull(*token, *m_selectedShowSlug);
}

void VideoDesignView::chooseAndImport(Importer importer) {
    // An empty path, from a cancelled dialog or with no chooser set, imports nothing.
    const QString path = m_chooseFile ? m_chooseFile(importer) : QString();
    if (!path.isEmpty()) {
        importFrom(importer, path);
    }
}

// Image, item and template imports finish inside the try; a video import only starts here and
// reports through its watcher. A DomainError thrown while starting any import lands in the warning
// dialog.
void VideoDesignView::importFrom(Importer importer, const QString& path) {
    if (!m_document) {
        return;
    }
    try {
        switch (importer) {
        case Importer::image:
            // The role was chosen by the row that opened the chooser.
            if (m_importingRole) {
                m_document->importDesignImage(path, *m_importingRole, m_undo);
            }
            break;
        case Importer::item: {
            // The new item is put in edit and the text target cleared; other edits are left as
            // they are.
            const OverlayItem item = m_document->addForegroundItem(path, m_undo);
            m_editingItemID = item.id;
            m_editingTextTarget.reset();
            stateWasChanged();
            break;
        }
        case Importer::video: {
            // m_videoImportBusy is set before the import starts and cleared in the finished
            // handler whatever the outcome, with the panel rebuilt at both points.
            m_videoImportBusy = true;
            schedulePanelRebuild();
            auto* watcher = new QFutureWatcher<VideoTrack>(this);
            connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
                watcher->deleteLater();
                m_videoImportBusy = false;
                try {
                    // result() rethrows an exception raised by the import, so failures are caught
                    // here rather than by the outer try; on success a camera window is added for
                    // the new track.
                    const VideoTrack track = watcher->result();
                    addOverlay(track.id);
                } catch (const DomainError& e) {
                    setImportError(e.localizedDescription());
                } catch (const std::exception& e) {
                    setImportError(QString::fromUtf8(e.what()));
                }
                schedulePanelRebuild();
            });
            // The watcher is connected before its future is set, so the finished signal is not
            // missed.
            watcher->setFuture(m_document->importVideo(path, 0, std::nullopt, true, m_undo));
            break;
        }
        case Importer::showTemplate: {
            // The imported template is stored before the list is reread, so it shows up in the
            // cached list.
            const ShowTemplate t = TemplateActions::importFile(path);
            TemplateStore::save(t);
            reloadTemplates();
            break;
        }
        }
    } catch (const DomainError& e) {
        setImportError(e.localizedDescription());
    }
}

// --- Canvas --------------------------------------------------------------------------------------------

double VideoDesignView::sourceTime() const {
    // Zero when there is no player or no clock.
    return m_player && m_player->clock() ? m_player->clock()->sourceTime().seconds() : 0.0;
}

std::optional<TranscriptBlock> VideoDesignView::currentBlock() const {
    if (!m_document) {
        return std::nullopt;
    }
    // Without a player, a null QUuid is passed as the current block id.
    return DesignLookups::currentBlock(m_document->project(), m_player ? m_player->currentBlockID() : QUuid(),
                                       sourceTime());
}

// Chooses the one handle the canvas shows, in priority order: text target, camera window, focus
// region, foreground item, then the selected layer's rectangle. A window or item id no longer
// found in the project falls through to the next case.
DesignCanvas::Handle VideoDesignView::currentHandle() {
    DesignCanvas::Handle h;
    if (!m_document) {
        return h;
    }
    const CorvaleProject& project = m_document->project();
    const VideoDesign& d = project.videoDesign;
    h.aspect = project.videoExport.aspect;
    if (m_editingTextTarget) {
        const TextTarget target = *m_editingTextTarget;
        const TelopStyle& style = target == TextTarget::telop ? d.telop : d.topicTitle.style;
        h.kind = DesignCanvas::Handle::Kind::point;
        // A custom position goes through clampFinite with bounds 0 and 1 and 0.5; otherwise the
        // preset picks the height (top 0.12, center 0.5, anything else 0.88) at the horizontal
        // centre.
        if (style.customPos) {
            h.point = QPointF(DesignLookups::clampFinite(style.posX, 0, 1, 0.5),
                              DesignLookups::clampFinite(style.posY, 0, 1, 0.5));
        } else {
            const double y = style.position == TelopStyle::Position::top      ? 0.12
                             : style.position == TelopStyle::Position::center ? 0.5
                                                                              : 0.88;
            h.point = QPointF(0.5, y);
        }
        h.tint = Brand::amber();
        h.label = target == TextTarget::telop ? QStringLiteral("テロップ") : QStringLiteral("トピック");
        // Dragging the point switches the style to a custom position; target is captured by value,
        // so the handle keeps acting on the text it was built for.
        h.onPoint = [this, target](const QPointF& p) {
            drag([&](CorvaleProject& project) {
                TelopStyle& s = target == TextTarget::telop ? project.videoDesign.telop
                                                            : project.videoDesign.topicTitle.style;
                s.customPos = true;
                s.posX = p.x();
                s.posY = p.y();
            });
        };
        return h;
    }
    if (m_editingOverlayID) {
        for (const VideoOverlay& o : d.videoOverlays) {
            if (o.id == *m_editingOverlayID) {
                const QUuid id = o.id;
                h.rect = o.placement.dest;
                h.tint = Brand::sePurple();
                h.label = QStringLiteral("ワイプ");
                h.onRect = [this, id](const NormRect& r) {
                    drag([&](CorvaleProject& p) {
                        for (VideoOverlay& x : p.videoDesign.videoOverlays) {
                            if (x.id == id) {
                                x.placement.dest = r;
                                break;
                            }
                        }
                    });
                };
                return h;
            }
        }
    }
    if (const auto region = d.focusRegion(m_editingFocusID)) {
        const QUuid id = region->id;
        h.rect = region->rect;
        // The region is edited over the raw camera picture, so the handle gets the camera's
        // measured ratio (empty until measured) and locks to the output aspect of the region's
        // shape.
        h.contentRatio = m_videoNaturalRatio;
        h.aspectLock = FocusFit::outputAspect(region->shape);
        h.tint = Brand::leafBright();
        h.label = region->name.isEmpty() ? QStringLiteral("枠") : region->name;
        h.onRect = [this, id](const NormRect& r) {
            drag([&](CorvaleProject& p) {
                for (FocusRegion& x : p.videoDesign.focusRegions) {
                    if (x.id == id) {
                        x.rect = r;
                        break;
                    }
                }
            });
        };
        return h;
    }
    if (m_editingItemID) {
        for (const OverlayItem& item : d.foregroundItems) {
            if (item.id == *m_editingItemID) {
                const QUuid id = item.id;
                h.rect = item.placement.dest;
                h.tint = Brand::sePurple();
                h.label = QStringLiteral("アイテム");
                h.onRect = [this, id](const NormRect& r) {
                    drag([&](CorvaleProject& p) {
                        for (OverlayItem& x : p.videoDesign.foregroundItems) {
                            if (x.id == id) {
                                x.placement.dest = r;
                                break;
                            }
                        }
                    });
                };
                return h;
            }
        }
    }
    const LayerPlacement& placement = DesignPreview::placement(d, m_layer);
    h.rect = m_cropping ? placement.crop : placement.dest;
    h.tint = m_cropping ? Brand::amber() : Brand::leaf();
    h.label = m_cropping ? QStringLiteral("クロップ") : layerLabel(m_layer);
    // Unlike resetLayerRect, this lambda reads m_layer and m_cropping when the drag happens, not
    // when the handle was built.
    h.onRect = [this](const NormRect& r) {
        drag([&](CorvaleProject& p) {
            LayerPlacement& target = DesignPreview::placement(p.videoDesign, m_layer);
            (m_cropping ? target.crop : target.dest) = r;
        });
    };
    return h;
}

void VideoDesignView::setLiveCameraMaker(LiveCameraMaker maker) {
    // Cameras made by the previous maker are dropped before the new maker is stored.
    dropLiveCameras();
    m_liveCameraMaker = std::move(maker);
    scheduleCanvas();
}

LiveCamera* VideoDesignView::liveCamera(const QUuid& trackID) const {
    // nullptr when no camera is playing for that track.
    const auto it = m_liveCameras.find(trackID);
    return it == m_liveCameras.end() ? nullptr : it->second.get();
}

bool VideoDesignView::playsLive() const {
    // Live cameras are used only while a maker is set, the player is playing and the view is
    // visible; otherwise stills are decoded on demand.
    return m_liveCameraMaker && m_player && m_player->isPlaying() && isVisible();
}

void VideoDesignView::dropLiveCameras() {
    // Clearing the map destroys the cameras; the next live redraw creates new ones through the
    // maker.
    m_liveCameras.clear();
}

QImage VideoDesignView::cameraPicture(const VideoTrack& track, const QString& file, double t, QSize frameSize,
                                      QSet<QUuid>* used) {
    // Still path: request the frame at t plus track.offset and return what m_frames holds for the
    // file now; frameReady schedules a redraw when the requested frame is decoded.
    if (!playsLive()) {
        m_frames->request(file, t + track.offset);
        return m_frames->frame(file);
    }
    // The track is marked used first, so the sweep in refreshCanvas keeps its camera.
    used->insert(track.id);
    auto it = m_liveCameras.find(track.id);
    if (it == m_liveCameras.end()) {
        std::unique_ptr<LiveCamera> camera = m_liveCameraMaker();
        // A maker that returns null falls back to the still path for this redraw; the maker is
        // asked again on the next one.
        if (!camera) {
            m_frames->request(file, t + track.offset);
            return m_frames->frame(file);
        }
        connect(camera.get(), &LiveCamera::frameChanged, this, [this] { scheduleCanvas(); });
        it = m_liveCameras.emplace(track.id, std::move(camera)).first;
    }
    LiveCamera* camera = it->second.get();
    // Size and track are set on every redraw, so a resized canvas or an edited track reaches the
    // camera.
    camera->setMaximumFrameSize(frameSize);
    camera->setTrack(track);
    // A camera past the end of its clip gives a null image, so nothing is drawn for it rather than
    // an old still.
    if (camera->pastEnd()) {
        return QImage();
    }
    const QImage frame = camera->frame();
    // Until the playing camera has its first picture, the still decoded last stands in.
    return frame.isNull() ? m_frames->frame(file) : frame;
}

void VideoDesignView::scheduleCanvas() {
    // Coalesces requests: any number of calls before the event loop runs produce one
    // refreshCanvas. The flag is cleared before drawing, so a request made during the draw
    // schedules another.
    if (m_canvasPending) {
        return;
    }
    m_canvasPending = true;
    QTimer::singleShot(0, this, [this] {
        m_canvasPending = false;
        refreshCanvas();
    });
}

void VideoDesignView::refreshCanvasNow() {
    // Draws synchronously, without the coalescing of scheduleCanvas.
    refreshCanvas();
}

namespace {

// A box of the canvas in device pixels, for the size playing cameras are decoded at.
QSize liveSizeOf(const QWidget* widget, const QRectF& box) {
    // At least 16 pixels each way. Example: a 200 × 112.5 box at a device pixel ratio of 2 gives
    // ceil(400) × ceil(225) = 400 × 225.
    const qreal dpr = widget->devicePixelRatioF();
    return QSize(std::max(16, int(std::ceil(box.width() * dpr))),
                 std::max(16, int(std::ceil(box.height() * dpr))));
}

} // namespace

void VideoDesignView::refreshCanvas() {
    // Draws one of two pictures: while a focus region is in edit, the raw camera picture with the
    // same camera's other regions; otherwise the composed design at the current time. Each path
    // collects the cameras it used and drops the rest.
    const auto liveSize = [this](const QRectF& box) { return liveSizeOf(this, box); };
    // Cameras no longer on the canvas stop playing.
    const auto dropUnused = [this](const QSet<QUuid>& used) {
        for (auto it = m_liveCameras.begin(); it != m_liveCameras.end();) {
            // erase returns the following iterator, so the sweep goes on without skipping an
            // entry.
            it = used.contains(it->first) ? std::next(it) : m_liveCameras.erase(it);
        }
    };
    // A hidden screen (the editor shows its block list) draws nothing; showing it draws again.
    if (!m_document || !isVisible()) {
        return;
    }
    const CorvaleProject& project = m_document->project();
    const double t = sourceTime();
    const QString package = m_document->packagePath();
    // A track whose cameraFile yields nothing gets no picture anywhere below.
    auto fileOf = [&](const VideoTrack& track) { return FocusTracking::cameraFile(package, track); };

    // The camera ratio of focus editing, measured once per camera.
    const auto ratioTrack = DesignPreview::focusEditTrack(project, m_editingFocusID);
    const std::optional<QUuid> ratioKey = ratioTrack ? std::optional<QUuid>(ratioTrack->id) : std::nullopt;
    // The ratio is reset and measured again only when the focus-edit camera changes; the
    // measurement runs on a QtConcurrent worker.
    if (ratioKey != m_ratioTrack) {
        m_ratioTrack = ratioKey;
        m_videoNaturalRatio.reset();
        if (ratioTrack) {
            if (const auto file = fileOf(*ratioTrack)) {
                auto* watcher = new QFutureWatcher<std::optional<double>>(this);
                connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ratioKey] {
                    watcher->deleteLater();
                    if (m_ratioTrack == ratioKey) { // a newer camera's ratio is not overwritten
                        m_videoNaturalRatio = watcher->result();
                        scheduleCanvas();
                    }
                });
                const QString path = *file;
                watcher->setFuture(QtConcurrent::run([path] { return FocusFit::loadVideoRatio(path); }));
            }
        }
    }

    const double exportRatio = DesignPreview::aspectRatio(project.videoExport.aspect);
    const auto editedRegion = project.videoDesign.focusRegion(m_editingFocusID);
    if (editedRegion) {
        // The raw camera picture, whole, with the other regions of the same camera.
        const double ratio = m_videoNaturalRatio.value_or(exportRatio);
        m_canvas->setBoxRatio(ratio);
        m_canvas->setFramed(true);
        QImage picture;
        QSet<QUuid> used;
        if (ratioTrack) {
            if (const auto file = fileOf(*ratioTrack)) {
                // The picture is sized to the canvas box for this ratio, in device pixels.
                picture = cameraPicture(*ratioTrack, *file, t, liveSize(m_canvas->boxFor(ratio)), &used);
            }
        }
        dropUnused(used);
        m_canvas->setPicture(picture);
        QList<FocusRegion> others;
        for (const FocusRegion& r : project.videoDesign.focusRegions) {
            // Reference regions are the other regions on the same camera; the edited one is drawn
            // by the handle.
            if (r.id != editedRegion->id && r.videoTrackID == editedRegion->videoTrackID) {
                others.append(r);
            }
        }
        m_canvas->setReferenceRegions(others);
        m_canvas->setHandle(currentHandle());
        return;
    }

    m_canvas->setBoxRatio(exportRatio);
    m_canvas->setFramed(false);
    m_canvas->setReferenceRegions({});
    const auto block = currentBlock();
    DesignPreview::Inputs in;
    // The preview design and the video crop take crop mode and the layer, so the canvas shows the
    // picture as it is being edited.
    in.design = DesignPreview::previewDesign(project.videoDesign, m_cropping, m_layer);
    in.videoCrop = DesignPreview::previewVideoCrop(project, block, t, m_cropping, m_layer);
    in.telopText = DesignLookups::currentTelopText(project, block);
    in.topicTitleText = DesignLookups::currentTopicTitle(project, t);

    QHash<int32_t, QImage> frames;
    QSet<QUuid> used;
    // Playing cameras are decoded at twice the box so that a focus crop stays sharp.
    const QSize liveFrame = liveSize(m_canvas->pictureBox()) * 2;
    // The main camera fills the DesignPreview::mainTrackID slot; with no camera or no file for the
    // block, that slot stays empty.
    if (const auto video = DesignPreview::canvasVideo(project, block, m_cropping)) {
        if (const auto file = fileOf(*video)) {
            frames.insert(DesignPreview::mainTrackID, cameraPicture(*video, *file, t, liveFrame, &used));
        }
    }
    // Camera windows get sequential ids after the main one, in overlay order, and only when their
    // track exists. Example: windows on track A, a missing track and track B get main + 1 and main
    // + 2; a track without a file still takes an id but has no frame.
    int32_t nextTrack = DesignPreview::mainTrackID + 1;
    for (const VideoOverlay& overlay : project.videoDesign.videoOverlays) {
        for (const VideoTrack& track : project.videoTracks) {
            if (track.id != overlay.videoTrackID) {
                continue;
            }
            const int32_t id = nextTrack++;
            in.overlayTracks.append(id);
            if (const auto file = fileOf(track)) {
                frames.insert(id, cameraPicture(track, *file, t, liveFrame, &used));
            }
            break;
        }
    }
    // Only windows with a camera are drawn: keep the design's windows in step with their tracks.
    QList<VideoOverlay> shown;
    // The same track-exists test as the loop above, applied to the preview design's windows.
    for (const VideoOverlay& overlay : in.design.videoOverlays) {
        for (const VideoTrack& track : project.videoTracks) {
            if (track.id == overlay.videoTrackID) {
                shown.append(overlay);
                break;
            }
        }
    }
    in.design.videoOverlays = shown;
    // The sweep runs after both the main camera and the window cameras have marked themselves
    // used.
    dropUnused(used);

    const QRectF box = m_canvas->pictureBox();
    // At least 16 × 9 pixels; fractional box sizes are truncated.
    const QSize size(std::max(16, int(box.width())), std::max(9, int(box.height())));
    // The instruction spans twice stillTime and is rendered at stillTime, so the still sits in the
    // middle of its span. Images load through m_images, and captions share m_captionCache across
    // redraws.
    const DesignCompositionInstruction instruction(
        ProgramTime(0), ProgramTime(DesignPreview::stillTime * 2),
        DesignPreview::settings(*m_document, in,
                                [this](const std::optional<QString>& path) { return m_images.load(path); }),
        m_captionCache);
    // Ids without a frame give a null image through frames.value.
    QImage picture = instruction.render([&frames](int32_t id) { return frames.value(id); }, size,
                                        ProgramTime(DesignPreview::stillTime));
    // The placeholder is drawn only when there is neither a main frame nor any camera track; with
    // tracks but no frame yet, the bare design is shown.
    if (!frames.value(DesignPreview::mainTrackID).isNull() || !project.videoTracks.isEmpty()) {
        m_canvas->setPicture(picture);
    } else {
        // No camera: the design over the placeholder mark.
        QPainter p(&picture);
        // A 30-pixel icon centred in the picture. Example: at 640 × 360 its square starts at (305,
        // 165).
        const QRectF icon(size.width() / 2.0 - 15, size.height() / 2.0 - 15, 30, 30);
        p.drawPixmap(icon.toRect(), Icons::tinted(QStringLiteral("video.slash"), 30,
                                                  Brand::withOpacity(Brand::leaf(), 0.5)));
        p.end();
        m_canvas->setPicture(picture);
    }
    // The handle is set after the picture in both paths.
    m_canvas->setHandle(currentHandle());
}

// --- Toolbar -------------------------------------------------------------------------------------------

void VideoDesignView::rebuildToolbar() {
    // Old toolbar widgets are deleted later, because the done button's click reaches this rebuild
    // through endStatusEditing and stateWasChanged while that button is still handling the click.
    while (QLayoutItem* item = m_toolbarLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    auto* bar = new QWidget(m_toolbar);
    bar->setObjectName(QStringLiteral("canvasToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    QString status;
    QString symbol;
    // While anything is in edit, the bar shows a status line and a done button instead of the
    // pickers; when a region and an item are both in edit, the item's wording is shown.
    if (m_editingTextTarget) {
        status = (*m_editingTextTarget == TextTarget::telop ? QStringLiteral("テロップ")
                                                            : QStringLiteral("トピック")) +
                 QStringLiteral("をドラッグで配置");
        symbol = QStringLiteral("hand.draw");
    } else if (m_editingOverlayID) {
        status = QStringLiteral("ワイプ映像をドラッグで移動/リサイズ");
        symbol = QStringLiteral("rectangle.on.rectangle");
    } else if (m_editingFocusID || m_editingItemID) {
        status = m_editingItemID ? QStringLiteral("アイテムをドラッグで移動/リサイズ")
                                 : QStringLiteral("人物枠を描いています");
        symbol = m_editingItemID ? QStringLiteral("photo") : QStringLiteral("person.crop.rectangle");
    }
    if (!status.isEmpty()) {
        auto* icon = new QLabel(bar);
        icon->setPixmap(Icons::tinted(symbol, 14, Brand::leafBright(), 2.0));
        auto* text = new QLabel(status, bar);
        text->setObjectName(QStringLiteral("toolbarStatus"));
        text->setFont(TextStyle::font(TextStyle::Style::caption, QFont::DemiBold));
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, Brand::leafBright());
        text->setPalette(pal);
        row->addWidget(icon);
        row->addWidget(text);
        row->addStretch();
        auto* done = DesignWidgets::button(QStringLiteral("完了"), QString(), Brand::green(), true);
        connect(done, &QPushButton::clicked, this, [this] { endStatusEditing(); });
        row->addWidget(done);
    } else {
        // The segment index is cast straight to DesignLayer, so these labels must stay in enum
        // order.
        auto* layers = DesignWidgets::segmented(
            {QStringLiteral("映像"), QStringLiteral("背景"), QStringLiteral("前景")}, int(m_layer),
            [this](int i) { setLayer(DesignLayer(i)); }, 220);
        layers->setObjectName(QStringLiteral("layerPicker"));
        auto* editing = DesignWidgets::segmented({QStringLiteral("配置"), QStringLiteral("クロップ")},
                                                 m_cropping ? 1 : 0, [this](int i) { setCropping(i == 1); });
        // Compact mode drops the button text; the accessible name and tooltip still carry it.
        auto* reset = DesignWidgets::button(m_compact ? QString() : QStringLiteral("リセット"),
                                            QStringLiteral("arrow.counterclockwise"), Brand::ink());
        reset->setAccessibleName(QStringLiteral("リセット"));
        reset->setToolTip(QStringLiteral("リセット"));
        connect(reset, &QPushButton::clicked, this, [this] { resetLayerRect(); });
        if (m_compact) {
            // Narrow: the layer picker above, the edit picker and the icon-only reset under it, centred.
            auto* column = new QVBoxLayout();
            column->setSpacing(6);
            column->addWidget(layers, 0, Qt::AlignHCenter);
            auto* second = new QHBoxLayout();
            second->setSpacing(8);
            second->addStretch();
            second->addWidget(editing);
            second->addWidget(reset);
            second->addStretch();
            column->addLayout(second);
            row->addLayout(column, 1);
        } else {
            row->addWidget(layers);
            row->addWidget(editing);
            row->addWidget(reset);
            row->addStretch();
        }
    }
    m_toolbarLayout->addWidget(bar);
}

void VideoDesignView::importDesignImage(CorvaleDocument::DesignImageRole role, const QString& path) {
    // The role is stored first because the image case of importFrom reads it.
    m_importingRole = role;
    importFrom(Importer::image, path);
}
