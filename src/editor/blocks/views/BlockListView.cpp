/*
 * Shows a project's transcript blocks as a virtual list in which only items inside the viewport
 * own widgets; those widgets come from pools and go back when they scroll away. rebuild makes a
 * BlockListModel from the document, and rebuildItems flattens it into header, block and action-bar
 * items with heights. recomputeTops keeps running tops, which layoutVisible searches to place
 * widgets for the scroll position. Speech heights begin as estimates and are replaced by measured,
 * cached heights when laid out. Edits go through m_editor, and handle applies the EditOutcome each
 * edit returns; projectChanged then rebuilds, and m_generation tells reused widgets to bind again.
 */
#include "editor/blocks/views/BlockListView.h"

#include "app/Brand.h"
#include "app/IconContrast.h"
#include "app/ThemeManager.h"
#include "app/ToastCenter.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "editor/blocks/BlockEdits.h"
#include "editor/blocks/views/BlockChannelGainsView.h"
#include "editor/blocks/views/BlockListParts.h"
#include "editor/blocks/views/BlockRowView.h"
#include "editor/blocks/views/BlockViewStyle.h"
#include "editor/blocks/views/CaptionEditSheet.h"
#include "platform/DomainError.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QEasingCurve>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

// The list's scroll bar, drawn flat in the look's colours with opaque fills alone. The style's own bar paints
// a gradient down its whole height, which the raster engine cuts into slices for its thread pool and waits
// for, on every edit that changes the length of the list.
class ListScrollBar : public QScrollBar {
public:
    // Opaque painting lets Qt skip drawing whatever lies behind the bar. Hover tracking keeps
    // activeSubControls current, so the handle can change under the pointer.
    explicit ListScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor track = IconContrast::over(Brand::panelFill(), Brand::canvasMid());
        p.fillRect(rect(), track);
        QStyleOptionSlider option;
        initStyleOption(&option);
        // The handle is darker while it is dragged or hovered.
        const bool active = isSliderDown() || option.activeSubControls == QStyle::SC_ScrollBarSlider;
        const QColor handle =
            IconContrast::over(Brand::withOpacity(Brand::ink(), active ? 0.45 : 0.28), track);
        const QRect slider =
            style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        // The handle is inset 3 pixels at each side and 2 pixels at each end inside the style's
        // slider rectangle.
        const QRect bar = slider.adjusted(3, 2, -3, -2);
        // A handle too short to form a capsule, or one with no width, is not drawn.
        if (bar.height() > bar.width() && bar.width() > 0) {
            // A capsule: the straight part as a plain fill, the round ends as two small discs.
            const int radius = bar.width() / 2;
            // For a 10-pixel-wide bar the radius is 5: the middle rectangle stops 5 pixels from
            // each end, and two 10 × 10 discs cap it.
            p.fillRect(bar.adjusted(0, radius, 0, -radius), handle);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(handle);
            p.drawEllipse(QRectF(bar.left(), bar.top(), bar.width(), 2 * radius));
            p.drawEllipse(QRectF(bar.left(), bar.bottom() + 1 - 2 * radius, bar.width(), 2 * radius));
        }
        const QColor arrow = Brand::withOpacity(Brand::ink(), 0.5);
        const qreal dpr = devicePixelRatioF();
        for (const auto& [control, symbol] :
             {std::pair{QStyle::SC_ScrollBarSubLine, QStringLiteral("chevron.up")},
              std::pair{QStyle::SC_ScrollBarAddLine, QStringLiteral("chevron.down")}}) {
            const QRect area = style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
            // Arrow glyphs are drawn only where the style gives the line buttons at least 8 × 8
            // pixels.
            if (area.width() >= 8 && area.height() >= 8) {
                const QPixmap glyph = BlockViewStyle::symbol(symbol, 8, arrow, dpr);
                p.drawPixmap(QPointF(area.center().x() - 3.5, area.center().y() - 3.5), glyph);
            }
        }
    }
};

// The scrolling part: a viewport whose children are the row widgets on screen.
class BlockListScrollArea : public QAbstractScrollArea {
public:
    explicit BlockListScrollArea(BlockListView* list) : QAbstractScrollArea(list), m_list(list) {
        setVerticalScrollBar(new ListScrollBar(this));
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        verticalScrollBar()->setSingleStep(24);
    }

protected:
    // Nothing is scrolled by pixels; instead the list repositions its row widgets from the bar's
    // new value.
    void scrollContentsBy(int, int) override { m_list->layoutVisible(); }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractScrollArea::resizeEvent(event);
        // A new viewport size can change the row width and how many items fit on screen.
        m_list->layoutVisible();
    }
    bool viewportEvent(QEvent* event) override { return QAbstractScrollArea::viewportEvent(event); }

private:
    BlockListView* m_list;
};

namespace {

QString itemKey(const QString& prefix, const QUuid& id) {
    return prefix + id.toString(QUuid::WithoutBraces);
}

QString describe(const std::exception& error) {
    return errorText(error);
}

QIcon symbolIcon(const QString& name, const QColor& colour) {
    return QIcon(BlockViewStyle::symbol(name, 16, colour));
}

} // namespace

BlockListView::BlockListView(CorvaleDocument* document, PlaybackEngine* player, ToastCenter* toast,
                             QWidget* parent)
    : QWidget(parent), m_document(document), m_player(player), m_toast(toast), m_editor(document, nullptr) {
    setObjectName(QStringLiteral("blockList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 4, 12, 4);
    barLayout->setSpacing(6);
    m_toggle = new QToolButton(bar);
    m_toggle->setObjectName(QStringLiteral("deletedToggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setFont(BlockViewStyle::font(TextStyle::Style::caption));
    m_toggle->setFocusPolicy(Qt::NoFocus);
    barLayout->addStretch(1);
    barLayout->addWidget(m_toggle);
    layout->addWidget(bar);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::HLine);
    m_divider->setFixedHeight(1);
    LookFollow::styleSheet(m_divider, [] {
        return QStringLiteral("color: %1;").arg(Brand::withOpacity(Brand::ink(), 0.12).name(QColor::HexArgb));
    });
    layout->addWidget(m_divider);
    connect(m_toggle, &QToolButton::clicked, this, [this] { setShowDeleted(!m_view.showDeleted); });
    // The bar holding the toggle is kept as a property so that rebuild can hide it when no block
    // is deleted.
    m_toggle->setProperty("bar", QVariant::fromValue<QWidget*>(bar));

    m_area = new BlockListScrollArea(this);
    layout->addWidget(m_area, 1);
    // A single shared action bar, parented to the viewport, is placed under whichever block is
    // selected.
    m_actionBar = new BlockActionBar(m_area->viewport());
    m_actionBar->hide();
    connect(m_actionBar, &BlockActionBar::editTextRequested, this, [this] {
        if (auto b = currentBlock(m_actionBar->block().id)) {
            editCaption(*b);
        }
    });
    connect(m_actionBar, &BlockActionBar::transcribeRequested, this, [this] {
        if (auto b = currentBlock(m_actionBar->block().id)) {
            emit transcribeSilenceRequested(*b);
        }
    });
    connect(m_actionBar, &BlockActionBar::splitRequested, this, [this] {
        auto b = currentBlock(m_actionBar->block().id);
        if (!b) {
            return;
        }
        const double s = m_player && m_player->clock() ? m_player->clock()->sourceTime().seconds() : -1.0;
        // Splits at the playhead only when it lies strictly inside the block, more than
        // rangeMargin from each end; otherwise it splits at the midpoint. A block from 10 to 20
        // splits at 15 when the playhead is at 25, and also when there is no player (s = -1).
        const double at = b->start + BlockEdits::rangeMargin < s && s < b->end - BlockEdits::rangeMargin
                              ? s
                              : (b->start + b->end) / 2;
        handle(m_editor.split(*b, SourceTime(at)));
    });
    connect(m_actionBar, &BlockActionBar::deleteRequested, this, [this] {
        if (auto b = currentBlock(m_actionBar->block().id)) {
            handle(m_editor.toggleDelete(*b));
        }
    });

    // The list's keys, window-wide as long as no text field has the focus.
    const std::pair<QKeySequence, std::function<void()>> keys[] = {
        {QKeySequence(Qt::Key_Backspace), [this] { deleteSelected(); }},
        {QKeySequence(Qt::Key_Delete), [this] { deleteSelected(); }},
        {QKeySequence(Qt::Key_Up), [this] { moveSelection(-1); }},
        {QKeySequence(Qt::Key_Down), [this] { moveSelection(+1); }},
    };
    // Each window-wide shortcut runs its action only when no text-entry widget has the focus and
    // the list is shown, so typing in a field never deletes or moves blocks.
    for (const auto& [sequence, action] : keys) {
        auto* shortcut = new QShortcut(sequence, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            if (!textHasFocus() && isVisible()) {
                action();
            }
        });
    }

    if (m_document) {
        connect(m_document, &CorvaleDocument::projectChanged, this, [this] {
            // While playing, the player gets a fresh snapshot so it plays the edited project;
            // otherwise playFrom passes one when playback starts.
            if (m_player && m_player->isPlaying() && m_document) {
                m_player->setSnapshot(PlaybackSnapshot::fromProject(m_document->project()));
            }
            rebuild();
        });
    }
    if (m_player) {
        connect(m_player, &PlaybackEngine::currentBlockIDChanged, this, [this](const QUuid& id) {
            // The playing badge moves to the new block first, and then the list scrolls to that
            // block.
            rebuild();
            followPlayback(id);
        });
        connect(m_player, &PlaybackEngine::isPlayingChanged, this, [this] { rebuild(); });
    }
    // The rows' icons and text are drawn in the look: a change of look measures and draws them again.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { rebuild(); });
    rebuild();
}

BlockListView::~BlockListView() {
    delete m_gainsPopup;
    delete m_menu;
}

void BlockListView::setPrimaryAudioPath(const std::optional<QString>& path) {
    m_primaryAudioPath = path;
    rebuild();
}

void BlockListView::setTranscribingBlockIDs(const QSet<QUuid>& ids) {
    m_transcribing = ids;
    rebuild();
}

void BlockListView::setUndoStacks(QUndoStack* session, QUndoStack* window) {
    m_sessionUndo = session;
    m_windowUndo = window;
    // The editor is rebuilt so that later edits are recorded on the new stacks.
    m_editor = BlockListEditor(m_document, session, window);
}

void BlockListView::setSelectedID(const std::optional<QUuid>& id) {
    if (m_view.selectedID == id) {
        return;
    }
    m_view.selectedID = id;
    // The items stay; only the action bar moves under the newly selected block.
    m_model.setSelectedID(id);
    // A new generation makes every visible widget bind again, so both the old and the new selected
    // rows redraw.
    ++m_generation;
    // from starts past the end and is lowered to the first item whose position changes. Removing a
    // bar at 5 and inserting one at 3 recomputes from 3.
    size_t from = m_items.size();
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].kind == Item::Kind::actionBar) {
            m_items.erase(m_items.begin() + qsizetype(i));
            from = i;
            break;
        }
    }
    if (id) {
        const QList<TranscriptBlock>& blocks = m_model.project().blocks;
        for (size_t i = 0; i < m_items.size(); ++i) {
            const Item& item = m_items[i];
            if (item.kind == Item::Kind::block && item.id == *id) {
                // A deleted block can be selected but gets no action bar.
                if (!blocks[item.index].isDeleted) {
                    Item bar;
                    bar.kind = Item::Kind::actionBar;
                    bar.index = item.index;
                    bar.id = item.id;
                    bar.height = actionBarHeight;
                    bar.measured = true;
                    m_items.insert(m_items.begin() + qsizetype(i) + 1, bar);
                    from = std::min(from, i + 1);
                }
                break;
            }
        }
    }
    recomputeTops(std::min(from, m_items.size()));
    layoutVisible();
    emit selectionChanged(id);
}

void BlockListView::setShowDeleted(bool show) {
    if (m_view.showDeleted == show) {
        return;
    }
    m_view.showDeleted = show;
    rebuild();
}

BlockListModel::Context BlockListView::context() const {
    BlockListModel::Context c;
    c.primaryAudioPath = m_primaryAudioPath;
    c.transcribingBlockIDs = m_transcribing;
    // The playing badge only while playing: a paused or stopped player keeps its block, but nothing plays.
    if (m_player && m_player->isPlaying()) {
        c.currentBlockID = m_player->currentBlockID();
    }
    return c;
}

// --- Model and items -----------------------------------------------------------------------------------

void BlockListView::rebuild() {
    // Without a document the model is empty, so the list has no items.
    m_model = m_document ? BlockListModel(m_document->project(), m_view, context()) : BlockListModel();
    ++m_generation;
    const int deleted = m_model.deletedCount();
    QWidget* bar = m_toggle->property("bar").value<QWidget*>();
    // The toggle bar and its divider appear only when at least one block is deleted.
    bar->setVisible(deleted >= 1);
    m_divider->setVisible(deleted >= 1);
    m_toggle->setText(m_view.showDeleted ? QStringLiteral("削除済みを隠す")
                                         : QStringLiteral("削除済みを表示(%1)").arg(deleted));
    // The icon only when it changes: setting one lays the bar out again.
    const QColor iconColour = Brand::withOpacity(Brand::ink(), 0.6);
    // The key includes the theme, so a change of look also redraws the icon in the new ink.
    const QString iconKey = (m_view.showDeleted ? QStringLiteral("eye.slash|") : QStringLiteral("eye|")) +
                            ThemeIDs::rawValue(ThemeManager::shared().themeID());
    if (m_toggle->property("iconKey").toString() != iconKey) {
        m_toggle->setIcon(
            symbolIcon(m_view.showDeleted ? QStringLiteral("eye.slash") : QStringLiteral("eye"), iconColour));
        m_toggle->setProperty("iconKey", iconKey);
    }
    rebuildItems();
    layoutVisible();
}

void BlockListView::rebuildItems() {
    const CorvaleProject& project = m_model.project();
    const int width = rowWidth();
    std::vector<Item> items;
    items.reserve(size_t(m_model.displayItems().size()) + 1);
    // camera is true when the model offers focus options. Rows then reserve a column for the focus
    // control, which changes their height.
    const bool camera = !m_model.focusOptions().isEmpty();
    for (const auto& display : m_model.displayItems()) {
        Item item;
        item.index = display.index;
        item.id = display.uuid;
        if (display.kind == BlockListModel::DisplayItem::Kind::header) {
            item.kind = Item::Kind::header;
            item.height = headerHeight;
            item.measured = true;
            items.push_back(item);
            continue;
        }
        item.kind = Item::Kind::block;
        const TranscriptBlock& block = project.blocks[display.index];
        if (block.kind == BlockKind::speech) {
            // mayContain lets a block that was never measured skip the hash lookup.
            const auto found =
                m_measured.mayContain(block.id) ? m_heights.constFind(block.id) : m_heights.cend();
            const bool audio = hasAudio(block);
            // A cached height is reused only when width, text, focus column, audio and look all
            // match what it was measured with. Otherwise the item gets an estimate and stays
            // unmeasured.
            if (found != m_heights.cend() && found->width == width && found->textHash == qHash(block.text) &&
                found->camera == camera && found->audio == audio &&
                found->look == ThemeManager::shared().themeID()) {
                item.height = found->height;
                item.measured = true;
            } else {
                item.height = estimateHeight(item, width);
            }
        } else {
            // Silence and sound rows have fixed heights and never need measuring.
            item.height = block.kind == BlockKind::silence ? 40 : 42;
            item.measured = true;
        }
        items.push_back(item);
        // The selected block, unless it is deleted, is followed by the action-bar item, as
        // setSelectedID also arranges.
        if (m_view.selectedID && *m_view.selectedID == block.id && !block.isDeleted) {
            Item bar;
            bar.kind = Item::Kind::actionBar;
            bar.index = display.index;
            bar.id = block.id;
            bar.height = actionBarHeight;
            bar.measured = true;
            items.push_back(bar);
        }
    }
    m_items = std::move(items);
    m_layoutWidth = width;
    recomputeTops(0);
}

void BlockListView::recomputeTops(size_t from) {
    // m_tops holds one more entry than m_items: m_tops[i] is the top of item i, and the last entry
    // is the end of the list plus one spacing.
    m_tops.resize(m_items.size() + 1);
    // Recomputing from 0 seeds the first top with the margin; a later start keeps the tops before
    // it.
    if (from == 0) {
        m_tops[0] = margin;
        from = 1;
    }
    for (size_t i = from; i <= m_items.size(); ++i) {
        // With heights 40 and 42, the tops are margin, margin + 40 + spacing, and margin + 82 + 2
        // × spacing.
        m_tops[i] = m_tops[i - 1] + m_items[i - 1].height + spacing;
    }
}

int BlockListView::contentHeight() const {
    if (m_items.empty()) {
        return 2 * margin;
    }
    // The trailing spacing is removed and a bottom margin added in its place.
    return m_tops[m_items.size()] - spacing + margin;
}

void BlockListView::setSideInsets(int leading, int trailing) {
    leading = std::max(0, leading);
    trailing = std::max(0, trailing);
    if (leading == m_leadingInset && trailing == m_trailingInset) {
        return;
    }
    m_leadingInset = leading;
    m_trailingInset = trailing;
    layoutNow();
}

int BlockListView::rowWidth() const {
    // The row never gets narrower than 120 pixels, however small the viewport is.
    return std::max(m_area->viewport()->width() - 2 * margin - m_leadingInset - m_trailingInset, 120);
}

bool BlockListView::hasAudio(const TranscriptBlock& block) const {
    // Only a block with a file of its own needs its path made; the others play the primary recording.
    return block.sourceFileName ? BlockListModel::audioPath(block, m_primaryAudioPath).has_value()
                                : m_primaryAudioPath.has_value();
}

int BlockListView::estimateHeight(const Item& item, int width) const {
    const TranscriptBlock& block = m_model.project().blocks[item.index];
    // The estimate assumes 12 pixels per character. The column loses 58 pixels for the focus
    // control and 212 for the audio controls. Width 600 with audio gives a column of 364 and 30
    // characters a line, so 70 characters make 3 lines: 25 + 51 + 8 = 84, plus 24, gives 108.
    int column = width - 24;
    if (!m_model.focusOptions().isEmpty()) {
        column -= 58;
    }
    const bool audio = hasAudio(block);
    if (audio) {
        column -= 212;
    }
    column = std::max(column, 40);
    const int perLine = std::max(1, column / 12);
    // Rounds up, and never goes below one line, so an empty text still counts as one line.
    const int lines = std::max<int>(1, int((block.text.size() + perLine - 1) / perLine));
    int content = 20 + 5 + lines * 17 + (lines - 1) * 4;
    if (audio) {
        content = std::max(content, 44);
    }
    if (!m_model.focusOptions().isEmpty()) {
        content = std::max(content, 52);
    }
    return content + 24;
}

int BlockListView::measure(Item& item, int width) {
    // Items already measured keep their height; only estimates are replaced.
    if (item.measured) {
        return item.height;
    }
    const TranscriptBlock& block = m_model.project().blocks[item.index];
    BlockRowView::Inputs inputs;
    inputs.block = block;
    inputs.audioPath = BlockListModel::audioPath(block, m_primaryAudioPath);
    inputs.focusOptions = m_model.focusOptions();
    const int height = BlockRowView::heightFor(inputs, width);
    // The height is cached together with everything it depends on, so rebuildItems can reuse it
    // until one of those changes.
    m_measured.insert(block.id);
    m_heights.insert(block.id,
                     MeasuredHeight{qHash(block.text), width, height, !inputs.focusOptions.isEmpty(),
                                    inputs.audioPath.has_value(), ThemeManager::shared().themeID()});
    item.height = height;
    item.measured = true;
    return height;
}

// --- Layout of the items on screen ---------------------------------------------------------------------

void BlockListView::layoutNow() {
    layoutVisible();
}

void BlockListView::layoutVisible() {
    QWidget* vp = m_area->viewport();
    const int width = rowWidth();
    // A new row width invalidates every height and position, so the items are rebuilt first.
    if (width != m_layoutWidth) {
        rebuildItems();
    }
    QScrollBar* bar = m_area->verticalScrollBar();
    const int viewHeight = vp->height();
    const int y0 = bar->value();

    // The first item whose bottom lies below the top of the viewport.
    auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + qsizetype(m_items.size()), y0);
    // upper_bound finds the first top greater than y0, and the item before it contains y0. With
    // tops 8, 54 and 102 and y0 = 60, it lands on index 2, so the first item drawn is 1.
    size_t first = it == m_tops.begin() ? 0 : size_t(it - m_tops.begin()) - 1;
    // Widgets shown last time are taken out by key; any still left at the end have scrolled off.
    QHash<QString, QWidget*> previous = std::move(m_active);
    m_active.clear();
    bool actionBarShown = false;
    for (size_t i = first; i < m_items.size() && m_tops[i] < y0 + viewHeight; ++i) {
        Item& item = m_items[i];
        if (!item.measured) {
            const int before = item.height;
            // Measuring may change an item's height, which moves every later top; the loop's end
            // test reads the new values.
            if (measure(item, width) != before) {
                recomputeTops(i + 1);
            }
        }
        const QRect geometry(margin + m_leadingInset, m_tops[i] - y0, width, item.height);
        if (item.kind == Item::Kind::actionBar) {
            // The bar is rebound from the document's current copy of the block each time it is
            // laid out.
            if (auto block = currentBlock(item.id)) {
                m_actionBar->setBlock(*block);
            }
            m_actionBar->setGeometry(geometry);
            m_actionBar->show();
            actionBarShown = true;
            continue;
        }
        const QString key = itemKey(
            item.kind == Item::Kind::header ? QStringLiteral("group-") : QStringLiteral("block-"), item.id);
        QWidget* widget = previous.take(key);
        if (item.kind == Item::Kind::header) {
            auto* header = widget ? static_cast<TopicHeaderView*>(widget) : takeHeader();
            // A reused header is rebound only when the generation has changed since it was bound;
            // a newly taken header is always bound.
            if (!widget || header->property("generation").toULongLong() != m_generation) {
                const BlockGroup group = m_model.project().groups[item.index];
                header->setGroup(group);
                // The callbacks capture a copy of the group as it stood at binding.
                header->setOnClick([this, group] { playGroup(group); });
                header->setOnContextMenu([this, group](const QPoint& at) {
                    if (QMenu* menu = headerMenu(group)) {
                        menu->popup(at);
                    }
                });
                header->setProperty("generation", m_generation);
            }
            widget = header;
        } else {
            auto* row = widget ? static_cast<BlockRowView*>(widget) : takeRow();
            if (!widget || row->property("generation").toULongLong() != m_generation) {
                bindRow(row, item);
                row->setProperty("generation", m_generation);
            }
            widget = row;
        }
        widget->setGeometry(geometry);
        widget->show();
        m_active.insert(key, widget);
    }
    // Widgets of items that left the screen go back to their pools.
    for (auto left = previous.begin(); left != previous.end(); ++left) {
        left.value()->hide();
        // Each leftover widget goes back, hidden, to the pool for its own type, for takeRow or
        // takeHeader to reuse.
        if (auto* row = qobject_cast<BlockRowView*>(left.value())) {
            m_rowPool.append(row);
        } else if (auto* header = qobject_cast<TopicHeaderView*>(left.value())) {
            m_headerPool.append(header);
        }
    }
    if (!actionBarShown) {
        m_actionBar->hide();
    }
    const int maximum = std::max(0, contentHeight() - viewHeight);
    if (bar->maximum() != maximum || bar->pageStep() != viewHeight) {
        // Blocking the bar's signals keeps a value clamped by setRange from re-entering
        // layoutVisible through scrollContentsBy while this call runs.
        const QSignalBlocker blocker(bar);
        bar->setRange(0, maximum);
        bar->setPageStep(viewHeight);
    }
}

BlockRowView* BlockListView::takeRow() {
    if (!m_rowPool.isEmpty()) {
        // Pooled widgets are reused before new ones are made; they are already children of the
        // viewport.
        return m_rowPool.takeLast();
    }
    return new BlockRowView(m_area->viewport());
}

TopicHeaderView* BlockListView::takeHeader() {
    if (!m_headerPool.isEmpty()) {
        return m_headerPool.takeLast();
    }
    return new TopicHeaderView(m_area->viewport());
}

int BlockListView::widgetCount() const {
    // Counts every widget made so far, whether on screen or pooled.
    return int(m_active.size() + m_rowPool.size() + m_headerPool.size());
}

void BlockListView::bindRow(BlockRowView* row, const Item& item) {
    const BlockListModel::RowInputs r = m_model.row(item.index);
    BlockRowView::Inputs inputs;
    inputs.block = *r.block;
    inputs.audioPath = r.audioPath;
    inputs.isCurrent = r.isCurrent;
    inputs.isSelected = r.isSelected;
    inputs.clock = m_player ? m_player->clock() : nullptr;
    inputs.markers = r.markers;
    inputs.channelInfo = m_model.micChannelInfo();
    inputs.totalChannels = m_model.trackChannelCount();
    inputs.isTranscribing = r.isTranscribing;
    inputs.focusLabel = r.focusLabel;
    inputs.focusOptions = m_model.focusOptions();
    inputs.isTourAnchor = r.isTourAnchor;
    inputs.look = ThemeManager::shared().themeID();
    row->setInputs(inputs);
    const QUuid id = inputs.block.id;
    // Each callback captures only the block id and fetches the current block from the document
    // when it runs, so an edit never acts on a stale copy bound earlier.
    BlockRowView::Callbacks callbacks;
    callbacks.onClick = [this, id] { clickBlock(id); };
    callbacks.onContextMenu = [this, id](const QPoint& at) {
        if (auto b = currentBlock(id)) {
            if (QMenu* menu = contextMenu(*b)) {
                menu->popup(at);
            }
        }
    };
    callbacks.onToggleDelete = [this, id] {
        if (auto b = currentBlock(id)) {
            handle(m_editor.toggleDelete(*b));
        }
    };
    callbacks.onTrim = [this, id](std::optional<double> start, std::optional<double> end) {
        if (auto b = currentBlock(id)) {
            std::optional<SourceTime> s;
            std::optional<SourceTime> e;
            if (start) {
                s = SourceTime(*start);
            }
            if (end) {
                e = SourceTime(*end);
            }
            handle(m_editor.trim(*b, s, e));
        }
    };
    callbacks.onDeleteMarker = [this](const Marker& marker) { handle(m_editor.deleteMarker(marker)); };
    callbacks.onChannelGains = [this, id](const QRect& anchor) { openChannelGains(id, anchor); };
    callbacks.onSetFocus = [this, id](const std::optional<QUuid>& region) {
        if (auto b = currentBlock(id)) {
            handle(m_editor.setBlockFocus(*b, region));
        }
    };
    row->setCallbacks(std::move(callbacks));
}

BlockRowView* BlockListView::rowWidget(const QUuid& blockID) const {
    // Returns null when the block's row is not on screen.
    return static_cast<BlockRowView*>(m_active.value(itemKey(QStringLiteral("block-"), blockID)));
}

TopicHeaderView* BlockListView::headerWidget(const QUuid& groupID) const {
    return static_cast<TopicHeaderView*>(m_active.value(itemKey(QStringLiteral("group-"), groupID)));
}

QScrollBar* BlockListView::verticalScrollBar() const {
    return m_area->verticalScrollBar();
}

QWidget* BlockListView::viewport() const {
    return m_area->viewport();
}

void BlockListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutVisible();
}

// --- Operations ----------------------------------------------------------------------------------------

std::optional<TranscriptBlock> BlockListView::currentBlock(const QUuid& id) const {
    if (!m_document) {
        return std::nullopt;
    }
    // A linear search of the document that returns nullopt when the block has been removed since
    // the caller saw it.
    for (const TranscriptBlock& block : m_document->project().blocks) {
        if (block.id == id) {
            return block;
        }
    }
    return std::nullopt;
}

void BlockListView::handle(const EditOutcome& outcome) {
    // The outcome may select a block, show a toast and report an error; each part is optional.
    if (outcome.selectBlock) {
        setSelectedID(outcome.selectBlock);
    }
    if (outcome.toast && m_toast) {
        m_toast->show(*outcome.toast);
    }
    if (outcome.error) {
        emit errorOccurred(*outcome.error);
    }
}

bool BlockListView::textHasFocus() const {
    QWidget* focus = QApplication::focusWidget();
    // Line edits, rich and plain text editors and spin boxes all count as text fields.
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
           qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus);
}

QList<TranscriptBlock> BlockListView::listedBlocks() const {
    QList<TranscriptBlock> listed;
    if (!m_document) {
        return listed;
    }
    for (const TranscriptBlock& block : m_document->project().blocks) {
        // Uses the same filter as the list: deleted blocks are included only while they are shown.
        if (m_view.showDeleted || !block.isDeleted) {
            listed.append(block);
        }
    }
    return listed;
}

void BlockListView::deleteSelected() {
    if (!m_view.selectedID) {
        return;
    }
    if (auto block = currentBlock(*m_view.selectedID)) {
        handle(m_editor.toggleDelete(*block));
    }
}

void BlockListView::moveSelection(int step) {
    const QList<TranscriptBlock> listed = listedBlocks();
    if (listed.isEmpty()) {
        return;
    }
    qsizetype current = -1;
    if (m_view.selectedID) {
        for (qsizetype i = 0; i < listed.size(); ++i) {
            if (listed[i].id == *m_view.selectedID) {
                current = i;
                break;
            }
        }
    }
    // With nothing selected, or with the selection not listed, a step down starts at the first
    // block and a step up at the last. With 5 blocks listed and step -1, current becomes 5 and
    // next becomes 4.
    if (current < 0) {
        current = step >= 1 ? -1 : listed.size();
    }
    // Clamped at both ends, so stepping past the first or last block stays on it.
    const qsizetype next = std::clamp<qsizetype>(current + step, 0, listed.size() - 1);
    const TranscriptBlock& block = listed[next];
    setSelectedID(block.id);
    scrollToBlock(block.id, m_animations);
    // Deleted blocks can be selected by keyboard or click but are never played.
    if (!block.isDeleted) {
        playFrom(block);
    }
}

void BlockListView::clickBlock(const QUuid& id) {
    auto block = currentBlock(id);
    if (!block) {
        return;
    }
    setSelectedID(id);
    if (!block->isDeleted) {
        playFrom(*block);
    }
}

void BlockListView::playFrom(const TranscriptBlock& block) {
    // Playing needs the primary recording, a player and a document; without them only the
    // selection changes.
    if (!m_primaryAudioPath || !m_player || !m_document) {
        return;
    }
    const CorvaleProject& project = m_document->project();
    try {
        // Starts from the given block with a snapshot of the current project, passing the primary
        // recording's folder along.
        m_player->play(*m_primaryAudioPath, project.blocks, block.id, 0,
                       PlaybackSnapshot::fromProject(project), QFileInfo(*m_primaryAudioPath).absolutePath());
    } catch (const std::exception& error) {
        emit errorOccurred(QStringLiteral("再生に失敗: ") + describe(error));
    }
}

void BlockListView::playGroup(const BlockGroup& group) {
    if (!m_document) {
        return;
    }
    const QSet<QUuid> ids(group.blockIDs.begin(), group.blockIDs.end());
    for (const TranscriptBlock& block : m_document->project().blocks) {
        // Plays the first block of the group, in project order, that is not deleted; a fully
        // deleted group does nothing.
        if (ids.contains(block.id) && !block.isDeleted) {
            setSelectedID(block.id);
            playFrom(block);
            return;
        }
    }
}

CaptionEditSheet* BlockListView::editCaption(const TranscriptBlock& block) {
    if (m_captionSheet) {
        // Only one caption sheet is open at a time.
        m_captionSheet->close();
    }
    const QUuid id = block.id;
    m_editingBlock = id;
    auto* sheet = new CaptionEditSheet(
        block.text,
        [this, id](const QString& text) {
            if (auto current = currentBlock(id)) {
                handle(m_editor.setBlockText(*current, text));
            }
        },
        window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this, id] {
        // Cleared only when it still names this sheet's block, so a sheet that finishes after
        // another has opened leaves the newer id in place.
        if (m_editingBlock == id) {
            m_editingBlock.reset();
        }
    });
    m_captionSheet = sheet;
    sheet->open();
    return sheet;
}

QMenu* BlockListView::contextMenu(const TranscriptBlock& block) {
    if (m_player && m_player->isPlaying()) {
        // Playback stops before the menu is built, so the playhead time read below is the time at
        // that moment.
        m_player->stop();
    }
    // The previous menu is deleted so that only one exists at a time.
    delete m_menu;
    auto* menu = new QMenu(this);
    m_menu = menu;
    const QColor ink = Brand::ink();
    const QUuid id = block.id;
    const CorvaleProject& project = m_model.project();
    auto act = [&](const QString& symbol, const QString& text, std::function<void()> f, bool danger = false) {
        QAction* a = menu->addAction(symbolIcon(symbol, danger ? Brand::danger() : ink), text);
        connect(a, &QAction::triggered, this, std::move(f));
        return a;
    };
    if (block.kind == BlockKind::speech) {
        act(QStringLiteral("character.cursor.ibeam"), QStringLiteral("テロップ(テキスト)を編集"), [this, id] {
            if (auto b = currentBlock(id)) {
                editCaption(*b);
            }
        });
        const auto& regions = project.videoDesign.focusRegions;
        if (!regions.isEmpty()) {
            QMenu* focus = menu->addMenu(symbolIcon(QStringLiteral("person.crop.rectangle.stack"), ink),
                                         QStringLiteral("人物 / カメラを切り替え"));
            QAction* automatic = focus->addAction(symbolIcon(QStringLiteral("person.2"), ink),
                                                  block.focusRegionID ? QStringLiteral("自動 / 全体")
                                                                      : QStringLiteral("✓ 自動 / 全体"));
            connect(automatic, &QAction::triggered, this, [this, id] {
                if (auto b = currentBlock(id)) {
                    handle(m_editor.setBlockFocus(*b, std::nullopt));
                }
            });
            for (const auto& region : regions) {
                const bool chosen = block.focusRegionID && *block.focusRegionID == region.id;
                QAction* a = focus->addAction(symbolIcon(QStringLiteral("person.crop.rectangle"), ink),
                                              chosen ? QStringLiteral("✓ ") + region.name : region.name);
                const QUuid regionID = region.id;
                connect(a, &QAction::triggered, this, [this, id, regionID] {
                    if (auto b = currentBlock(id)) {
                        handle(m_editor.setBlockFocus(*b, regionID));
                    }
                });
            }
        }
        menu->addSeparator();
    }
    if (block.kind != BlockKind::sound) {
        // The playhead time is captured when the menu is built, so choosing the action later still
        // splits at that time.
        const double s = m_player && m_player->clock() ? m_player->clock()->sourceTime().seconds() : 0.0;
        QAction* atPlayhead =
            act(QStringLiteral("scissors"), QStringLiteral("再生位置で分割"), [this, id, s] {
                if (auto b = currentBlock(id)) {
                    handle(m_editor.split(*b, SourceTime(s)));
                }
            });
        // Enabled only when the playhead lies strictly inside the block, more than rangeMargin
        // from each end.
        atPlayhead->setEnabled(s > block.start + BlockEdits::rangeMargin &&
                               s < block.end - BlockEdits::rangeMargin);
        act(QStringLiteral("square.split.2x1"), QStringLiteral("中央で分割"), [this, id] {
            if (auto b = currentBlock(id)) {
                handle(m_editor.split(*b, BlockEdits::middleOf(*b)));
            }
        });
        menu->addSeparator();
    }
    QMenu* sounds = menu->addMenu(symbolIcon(QStringLiteral("music.note"), ink),
                                  QStringLiteral("サウンドを挿入(この後ろに)"));
    // Presets come from the owner's provider each time a menu is built; with none, the submenu
    // holds only a disabled hint.
    const QList<SoundPresetChoice> presets = m_presets ? m_presets() : QList<SoundPresetChoice>();
    if (presets.isEmpty()) {
        sounds->addAction(QStringLiteral("プリセットなし(ツールバー「サウンド」で登録)"))->setEnabled(false);
    }
    for (const SoundPresetChoice& preset : presets) {
        QAction* a = sounds->addAction(
            symbolIcon(preset.isMusic ? QStringLiteral("music.note") : QStringLiteral("bell"), ink),
            preset.name);
        connect(a, &QAction::triggered, this, [this, id, preset] {
            if (auto b = currentBlock(id)) {
                handle(m_editor.insertSound(preset.name, preset.filePath, *b, m_primaryAudioPath));
            }
        });
    }
    menu->addSeparator();
    // A deleted block offers restore instead of delete; both toggle the same flag through the
    // editor.
    if (block.isDeleted) {
        act(QStringLiteral("arrow.uturn.backward"), QStringLiteral("復元"), [this, id] {
            if (auto b = currentBlock(id)) {
                handle(m_editor.toggleDelete(*b));
            }
        });
    } else {
        act(
            QStringLiteral("trash"), QStringLiteral("削除"),
            [this, id] {
                if (auto b = currentBlock(id)) {
                    handle(m_editor.toggleDelete(*b));
                }
            },
            true);
    }
    if (block.kind == BlockKind::silence) {
        menu->addSeparator();
        QAction* transcribe =
            act(QStringLiteral("text.bubble"), QStringLiteral("この区間を文字起こし"), [this, id] {
                if (auto b = currentBlock(id)) {
                    emit transcribeSilenceRequested(*b);
                }
            });
        transcribe->setToolTip(QStringLiteral(
            "小さな声で無音判定された区間を音量を持ち上げて文字起こしし、発話ブロックに分割する"));
        menu->setToolTipsVisible(true);
        act(
            QStringLiteral("speaker.slash"), QStringLiteral("すべての無音ブロックを削除"),
            [this] { handle(m_editor.deleteAllSilences()); }, true);
    }
    return menu;
}

QMenu* BlockListView::headerMenu(const BlockGroup& group) {
    delete m_menu;
    auto* menu = new QMenu(this);
    m_menu = menu;
    const QColor ink = Brand::ink();
    connect(menu->addAction(symbolIcon(QStringLiteral("play"), ink), QStringLiteral("このトピックから再生")),
            &QAction::triggered, this, [this, group] { playGroup(group); });
    connect(menu->addAction(symbolIcon(QStringLiteral("trash"), Brand::danger()),
                            QStringLiteral("トピック内のブロックを削除")),
            &QAction::triggered, this, [this, group] { handle(m_editor.setGroupDeleted(group, true)); });
    connect(menu->addAction(symbolIcon(QStringLiteral("arrow.uturn.backward"), ink),
                            QStringLiteral("トピック内のブロックを復元")),
            &QAction::triggered, this, [this, group] { handle(m_editor.setGroupDeleted(group, false)); });
    menu->addSeparator();
    connect(menu->addAction(symbolIcon(QStringLiteral("xmark.circle"), ink), QStringLiteral("グループ解除")),
            &QAction::triggered, this, [this, group] { handle(m_editor.ungroup(group)); });
    return menu;
}

QWidget* BlockListView::openChannelGains(const QUuid& blockID, const QRect& anchor) {
    auto block = currentBlock(blockID);
    // No popup opens for a missing block, or when the model has no microphone channel info.
    if (!block || m_model.micChannelInfo().isEmpty()) {
        return nullptr;
    }
    // Replaces any gains popup that is already open.
    delete m_gainsPopup;
    // A Qt::Popup frame closes on a click outside it, and WA_DeleteOnClose then deletes it.
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("channelGainsPopover"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new BlockChannelGainsView(m_model.micChannelInfo(), m_model.trackChannelCount(),
                                            block->channelGains, popup);
    // Every change, live or committed, goes to the editor with its commit flag and is applied to
    // the block as it is now.
    panel->setOnChange([this, blockID](const std::optional<QList<double>>& gains, bool commit) {
        if (auto current = currentBlock(blockID)) {
            handle(m_editor.setChannelGains(*current, gains, commit));
        }
    });
    layout->addWidget(panel);
    popup->adjustSize();
    // Centred horizontally under the anchor, 4 pixels below it.
    popup->move(anchor.center().x() - popup->width() / 2, anchor.bottom() + 4);
    popup->show();
    m_gainsPopup = popup;
    return popup;
}

// --- Scrolling -----------------------------------------------------------------------------------------

void BlockListView::scrollToBlock(const QUuid& id, bool animated) {
    size_t index = m_items.size();
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].kind == Item::Kind::block && m_items[i].id == id) {
            index = i;
            break;
        }
    }
    if (index == m_items.size()) {
        return;
    }
    // The target is measured first so that centring uses its real height; later tops move with it.
    if (!m_items[index].measured) {
        measure(m_items[index], rowWidth());
        recomputeTops(index + 1);
    }
    const int viewHeight = m_area->viewport()->height();
    const int maximum = std::max(0, contentHeight() - viewHeight);
    {
        const QSignalBlocker blocker(m_area->verticalScrollBar());
        m_area->verticalScrollBar()->setRange(0, maximum);
    }
    // Centres the block in the view: a top of 500, a height of 100 and a 400-pixel view give 350,
    // which is then clamped to 0 … maximum.
    const int target = std::clamp(m_tops[index] + m_items[index].height / 2 - viewHeight / 2, 0, maximum);
    if (animated && m_animations) {
        animateScrollTo(target, 250);
    } else {
        // layoutVisible runs even when the value did not change, so a newly measured item is still
        // placed.
        m_area->verticalScrollBar()->setValue(target);
        layoutVisible();
    }
}

void BlockListView::animateScrollTo(int value, int milliseconds) {
    if (!m_scrollAnimation) {
        // One animation is created on first use and reused. Each frame sets the bar's value, which
        // lays the list out again through scrollContentsBy.
        m_scrollAnimation = new QVariantAnimation(this);
        m_scrollAnimation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { m_area->verticalScrollBar()->setValue(v.toInt()); });
    }
    // A running scroll is stopped, and the new one starts from wherever the bar is now.
    m_scrollAnimation->stop();
    m_scrollAnimation->setDuration(milliseconds);
    m_scrollAnimation->setStartValue(m_area->verticalScrollBar()->value());
    m_scrollAnimation->setEndValue(value);
    m_scrollAnimation->start();
}

void BlockListView::followPlayback(const QUuid& id) {
    // A null id leaves the scroll position alone.
    if (id.isNull()) {
        return;
    }
    scrollToBlock(id, true);
}
