#pragma once

// The block list of the editing screen: the project's transcript blocks as rows under topic headers, with
// the deleted toggle bar, selection, Delete and arrow keys, the action bar under the selected block,
// context menus, the caption edit sheet, the channel-gains panel and the playback follower.
//
// Embedding (the editor window):
//     auto* list = new BlockListView(document, playbackEngine, toastCenter, parent);
//     list->setPrimaryAudioPath(packageAudioFolder + "/" + firstTrack.fileName); // absent before a save
//     list->setUndoStacks(sessionUndoStack, windowUndoStack);
//     list->setSoundPresetProvider(...);            // the presets offered by "サウンドを挿入(この後ろに)"
//     connect(list, &BlockListView::errorOccurred, window, showGenericErrorAlert);
//     connect(list, &BlockListView::transcribeSilenceRequested, window, transcribeSilence);
//     list->setTranscribingBlockIDs(ids);            // whenever the window's set changes
// The list owns no project data: it reads document->project() and changes it only through
// BlockListEditor, one undo step per edit (the session's stack, else the window's, else none).
//
// Design note
// -----------
// Virtualised: only the rows on screen exist as widgets. The list keeps one entry per display item (header,
// row, and the action bar under the selected kept block) with its height; a speech row's height depends on
// its wrapped text and is measured exactly when the row first comes on screen (an estimate from the text's
// length stands in until then) and kept per block, text and width. Scrolling moves the viewport over the
// running sum of heights and hands the row widgets of items that left the screen to those that entered it.
// Measuring happens only at or below the first item on screen, so the item at the top never jumps.
//
// Keys: Delete, Backspace, Up and Down are window-wide shortcuts of the list; they do nothing while a text
// field, text editor or spin box has the keyboard focus, and the text field keeps its keys.
//
// Threads: main thread only; playback's mix settings reach the player as snapshots on every change.

#include "app/ThemeID.h"
#include "editor/blocks/BlockListEditor.h"
#include "editor/blocks/BlockListModel.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class BlockActionBar;
class BlockListScrollArea;
class BlockRowView;
class CaptionEditSheet;
class CorvaleDocument;
class PlaybackEngine;
class QFrame;
class QMenu;
class QScrollBar;
class QToolButton;
class QUndoStack;
class QVariantAnimation;
class ToastCenter;
class TopicHeaderView;

class BlockListView : public QWidget {
    Q_OBJECT

public:
    // A sound of the preset library as the insert menu offers it.
    struct SoundPresetChoice {
        QString name;
        bool isMusic = false; // background music (else a sound effect)
        QString filePath;     // the preset's audio file
    };

    static constexpr int margin = 12;
    static constexpr int spacing = 6;
    static constexpr int headerHeight = 40;
    static constexpr int actionBarHeight = 46;

    BlockListView(CorvaleDocument* document, PlaybackEngine* player, ToastCenter* toast,
                  QWidget* parent = nullptr);
    ~BlockListView() override;

    // --- What the window hands in ---------------------------------------------------------------------
    void setPrimaryAudioPath(const std::optional<QString>& path);
    void setDocumentPath(const std::optional<QString>& path) { m_documentPath = path; }
    void setTranscribingBlockIDs(const QSet<QUuid>& ids);
    void setUndoStacks(QUndoStack* session, QUndoStack* window);
    void setSoundPresetProvider(std::function<QList<SoundPresetChoice>()> provider) {
        m_presets = std::move(provider);
    }
    // Scrolling animations (off in tests and benchmarks that measure each step).
    void setAnimationsEnabled(bool enabled) { m_animations = enabled; }

    // --- View state -----------------------------------------------------------------------------------
    std::optional<QUuid> selectedID() const { return m_view.selectedID; }
    void setSelectedID(const std::optional<QUuid>& id);
    bool showDeleted() const { return m_view.showDeleted; }
    void setShowDeleted(bool show);
    std::optional<QUuid> editingBlockID() const { return m_editingBlock; }
    const BlockListModel& model() const { return m_model; }

    // --- Operations of the screen -----------------------------------------------------------------------
    void deleteSelected();
    void moveSelection(int step);
    void playFrom(const TranscriptBlock& block);
    void playGroup(const BlockGroup& group);
    // A click on a row: selects it and, when it is kept, plays from it.
    void clickBlock(const QUuid& id);
    // Opens the caption edit sheet for the block (window-modal, not blocking).
    CaptionEditSheet* editCaption(const TranscriptBlock& block);
    // The context menus as they would open now (the list stops playback first, as opening does).
    QMenu* contextMenu(const TranscriptBlock& block);
    QMenu* headerMenu(const BlockGroup& group);
    // Opens the block's channel-gains panel under `anchor` (global coordinates).
    QWidget* openChannelGains(const QUuid& blockID, const QRect& anchor);
    // Scrolls so that the block's row stands at the vertical centre.
    void scrollToBlock(const QUuid& id, bool animated);

    // --- Parts, for the window, tours and tests -------------------------------------------------------
    QToolButton* deletedToggle() const { return m_toggle; }
    QScrollBar* verticalScrollBar() const;
    QWidget* viewport() const;
    BlockActionBar* actionBar() const { return m_actionBar; }
    // The widget of a row or header on screen now (null when it is not).
    BlockRowView* rowWidget(const QUuid& blockID) const;
    TopicHeaderView* headerWidget(const QUuid& groupID) const;
    int widgetCount() const; // row and header widgets that exist (on screen or pooled)
    int itemCount() const { return int(m_items.size()); }
    int contentHeight() const;
    // Room kept free beside every row, at the leading and the trailing edge, where controls float over the
    // list: no row, whatever the scroll position, lies under them.
    void setSideInsets(int leading, int trailing);
    int leadingInset() const { return m_leadingInset; }
    int trailingInset() const { return m_trailingInset; }
    // Lays the visible items out now (normally done on scroll, resize and change).
    void layoutNow();

signals:
    void transcribeSilenceRequested(const TranscriptBlock& block);
    void errorOccurred(const QString& message);
    void selectionChanged(const std::optional<QUuid>& id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class BlockListScrollArea;
    struct Item {
        enum class Kind { header, block, actionBar };
        Kind kind = Kind::block;
        qsizetype index = 0; // into project.groups or project.blocks
        QUuid id;
        int height = 0;
        bool measured = false;
    };

    void rebuild();
    void rebuildItems();
    void recomputeTops(size_t from);
    int estimateHeight(const Item& item, int width) const;
    bool hasAudio(const TranscriptBlock& block) const;
    int measure(Item& item, int width);
    void layoutVisible();
    void releaseWidgets();
    BlockRowView* takeRow();
    TopicHeaderView* takeHeader();
    void bindRow(BlockRowView* row, const Item& item);
    int rowWidth() const;
    void handle(const EditOutcome& outcome);
    std::optional<TranscriptBlock> currentBlock(const QUuid& id) const;
    QList<TranscriptBlock> listedBlocks() const;
    void followPlayback(const QUuid& id);
    void animateScrollTo(int value, int milliseconds);
    bool textHasFocus() const;
    BlockListModel::Context context() const;

    QPointer<CorvaleDocument> m_document;
    QPointer<PlaybackEngine> m_player;
    QPointer<ToastCenter> m_toast;
    BlockListEditor m_editor;
    QPointer<QUndoStack> m_sessionUndo;
    QPointer<QUndoStack> m_windowUndo;
    std::optional<QString> m_primaryAudioPath;
    std::optional<QString> m_documentPath;
    QSet<QUuid> m_transcribing;
    std::function<QList<SoundPresetChoice>()> m_presets;
    bool m_animations = true;

    BlockListModel::ViewState m_view;
    std::optional<QUuid> m_editingBlock;
    BlockListModel m_model;
    quint64 m_generation = 0;

    std::vector<Item> m_items;
    std::vector<int> m_tops;
    int m_layoutWidth = 0;
    int m_leadingInset = 0;
    int m_trailingInset = 0;
    // A speech row's measured height and what it was measured for (the text by its hash, so the cache
    // holds no text of its own).
    struct MeasuredHeight {
        size_t textHash = 0;
        int width = 0;
        int height = 0;
        bool camera = false;
        bool audio = false;
        ThemeID look = ThemeID::selvane; // the typeface differs between looks
    };
    QHash<QUuid, MeasuredHeight> m_heights;
    IdFilter m_measured; // the ids in m_heights: most blocks of a long list were never measured

    QToolButton* m_toggle;
    QFrame* m_divider;
    BlockListScrollArea* m_area;
    BlockActionBar* m_actionBar;
    QHash<QString, QWidget*> m_active; // item key → widget on screen
    QList<BlockRowView*> m_rowPool;
    QList<TopicHeaderView*> m_headerPool;
    QVariantAnimation* m_scrollAnimation = nullptr;
    QPointer<QWidget> m_gainsPopup;
    QPointer<QMenu> m_menu;
    QPointer<CaptionEditSheet> m_captionSheet;
};
