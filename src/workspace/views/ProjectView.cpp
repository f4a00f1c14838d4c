/*
 * Assembles the project window's content. A stack switches between the recording screen and the
 * editing screen, with a mixer pane below and a planner column beside them. The window fills named
 * slots through setSlotWidget. Each slot is a SlotBox holding a container, its layout and its
 * current content. The floating controls rest over the block-list slot, and their dock strip moves
 * between that slot and the design slot. refresh() reads the document and the recorder to pick the
 * screen, the tabs, the panes and the controls' placement. It runs on project and path changes, on
 * recording changes, and after every slot change.
 */
#include "workspace/views/ProjectView.h"

#include "app/Brand.h"
#include "app/ThemeManager.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "audio/PlaybackEngine.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "editor/EditorController.h"
#include "editor/views/EditorControls.h"
#include "transcription/TranscriptionService.h"
#include "workspace/views/FloatingControls.h"
#include "workspace/views/TranscriptEmptyState.h"
#include "workspace/views/TransportBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A thin line in the look's ink.
class Divider : public QWidget {
public:
    Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
        if (orientation == Qt::Horizontal) {
            setFixedHeight(1);
        } else {
            setFixedWidth(1);
        }
        connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Repaints on a theme change, so the ink colour follows the look.
        QPainter(this).fillRect(rect(), Brand::withOpacity(Brand::ink(), 0.1));
    }
};

// One chip of the phase indicator.
class PhaseChip : public QWidget {
public:
    enum class State { done, current, upcoming };
    PhaseChip(const QString& title, const QString& symbol, State state, QWidget* parent)
        : QWidget(parent), m_title(title), m_symbol(symbol), m_state(state) {
        QFont font = TextStyle::font(TextStyle::Style::caption2,
                                     state == State::current ? QFont::Bold : QFont::DemiBold);
        setFont(font);
        // Width is built up from 9 px of leading padding, the 11 px icon space and a 4 px gap,
        // which puts the title at 24 to match paintEvent, plus the title's advance and 9 px of
        // trailing padding.
        const int w = 9 + 11 + 4 + QFontMetrics(font).horizontalAdvance(title) + 9;
        setFixedSize(w, QFontMetrics(font).height() + 8);
        connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = Qt::transparent;
        QColor fg = Brand::withOpacity(Brand::ink(), 0.4);
        if (m_state == State::current) {
            fill = Brand::green();
            fg = Qt::white;
        } else if (m_state == State::done) {
            fill = Brand::withOpacity(Brand::green(), 0.12);
            fg = Brand::green();
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        // The radius is half the height, so the chip is a capsule whatever its width.
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        // The current chip is filled green with a white foreground, a finished chip has a faint
        // green fill and a green foreground, and an upcoming one has only faint ink.
        SymbolIcon::paint(p, QRectF(9, height() / 2.0 - 5, 10, 10), m_symbol, fg);
        p.setPen(fg);
        p.setFont(font());
        p.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft, m_title);
    }

private:
    QString m_title;
    QString m_symbol;
    State m_state;
};

// The tab button of an editor mode.
class ModeTab : public QPushButton {
public:
    ModeTab(const QString& title, const QString& symbol, QWidget* parent)
        : QPushButton(title, parent), m_symbol(symbol) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
        fitToFont();
    }

protected:
    // A change of look changes the typeface: the tab fits its title again.
    void changeEvent(QEvent* event) override {
        // Re-fits on a font change after construction too; the constructor's call only covered the
        // first font.
        if (event->type() == QEvent::FontChange) {
            fitToFont();
        }
        QPushButton::changeEvent(event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The checked tab gets a vertical gradient and no outline; unchecked tabs get a faint fill
        // and a thin outline.
        if (isChecked()) {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, Brand::leafBright());
            g.setColorAt(1, Brand::leaf());
            p.setBrush(g);
            p.setPen(Qt::NoPen);
        } else {
            p.setBrush(Brand::withOpacity(Brand::ink(), 0.06));
            p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.12), 1));
        }
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        const QColor fg = isChecked() ? Brand::canvasBottom() : Brand::withOpacity(Brand::ink(), 0.7);
        SymbolIcon::paint(p, QRectF(14, height() / 2.0 - 6, 12, 12), m_symbol, fg);
        p.setPen(fg);
        p.drawText(QRectF(32, 0, width() - 32, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    void fitToFont() {
        setFixedHeight(QFontMetrics(font()).height() + 14);
        // The minimum width leaves room for the icon and padding beside the title, whose text is
        // drawn from x = 32.
        setMinimumWidth(QFontMetrics(font()).horizontalAdvance(text()) + 28 + 18);
    }

    QString m_symbol;
};

// The strip the floating controls dock into when the list has no room for them to float: below the list, or
// below the design screen, on the bar's fill under a thin line.
class FabDock : public QWidget {
public:
    explicit FabDock(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("fabDock"));
        auto* row = new QHBoxLayout(this);
        // The leading margin is the same as the floating cluster's leading inset. The 1 px top
        // margin keeps the controls clear of the line painted along the top edge.
        row->setContentsMargins(FloatingControls::leadingInset, 1, FloatingControls::leadingInset, 0);
        row->setSpacing(0);
        // A trailing stretch; the controls insert themselves at index 0, ahead of it, so they sit
        // at the leading end.
        row->addStretch();
        // A fixed vertical size, so the strip is only as tall as its controls and never takes the
        // list's room.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Brand::panelFill());
        p.fillRect(QRect(0, 0, width(), 1), Brand::withOpacity(Brand::ink(), 0.1));
    }
};

// A scroll area as tall as its content up to its maximum height, and able to shrink to a strip: a pane that
// lets the window fit a small screen, scrolling what no longer fits.
class FittingScroll : public QScrollArea {
public:
    FittingScroll(QWidget* content, Qt::Orientations fitting, QWidget* parent) : QScrollArea(parent) {
        setWidget(content);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
        // With vertical fitting, the Maximum policy lets the pane shrink below its hint but never
        // grow past it, so the other panes get the spare height.
        setSizePolicy(QSizePolicy::Preferred,
                      (fitting & Qt::Vertical) ? QSizePolicy::Maximum : QSizePolicy::Preferred);
    }
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        // Counts the vertical bar's width when it is showing, so content that scrolls is not
        // squeezed by the bar.
        const int bar = verticalScrollBar()->isVisible() ? verticalScrollBar()->sizeHint().width() : 0;
        // The height hint is the content's height, capped at the maximum height that resizeEvent
        // sets for the mixer.
        return {content.width() + bar, std::min(content.height(), maximumHeight())};
    }
    QSize minimumSizeHint() const override {
        const QSize content = widget() ? widget()->minimumSizeHint() : QSize();
        // The pane can shrink to a 96 px strip, or to the content's own minimum if that is lower;
        // anything taller scrolls.
        return {content.width(), std::min(content.height(), minimumStrip)};
    }
    static constexpr int minimumStrip = 96;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The content changed its wish (a console folded open): the window lays the pane out again.
        if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
                                    event->type() == QEvent::Hide)) {
            // The scroll area's hint is built from its content's hint, so the outer layout must be
            // asked again whenever that changes.
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

// A place of the layout and the screen the window laid into it.
struct ProjectView::SlotBox {
    QWidget* box = nullptr;
    QVBoxLayout* layout = nullptr;
    QWidget* content = nullptr;
};

// The order matters. The bar exists before buildEditingScreen reparents it into the screen, and
// the block-list slot exists before the floating controls take its box as their host.
ProjectView::ProjectView(EditorController* controller, EditorVideoActions* video, SessionUndoController* undo,
                         QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("projectView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* main = new QWidget(this);
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(0);
    m_screens = new QStackedWidget(main);
    m_recording = makeSlot(Slot::recordingScreen);
    m_screens->addWidget(m_recording);
    m_bar = new TransportBar(controller, video, undo);
    m_editing = buildEditingScreen();
    m_screens->addWidget(m_editing);
    mainColumn->addWidget(m_screens, 1);
    // The mixer console scrolls inside at most part of the window's height, so that an open console and
    // the screens above it fit a small screen together.
    QWidget* mixer = makeSlot(Slot::mixerConsole);
    m_mixerScroll = new FittingScroll(mixer, Qt::Vertical, main);
    // Hidden until a mixer console is laid into its slot; setSlotWidget toggles it.
    m_mixerScroll->setVisible(false);
    mainColumn->addWidget(m_mixerScroll);
    row->addWidget(main, 1);

    m_plannerColumn = new QWidget(this);
    auto* plannerRow = new QHBoxLayout(m_plannerColumn);
    plannerRow->setContentsMargins(0, 0, 0, 0);
    plannerRow->setSpacing(0);
    plannerRow->addWidget(new Divider(Qt::Vertical, m_plannerColumn));
    plannerRow->addWidget(makeSlot(Slot::plannerPanel));
    // The planner column has a fixed width, and its divider is inside that width.
    m_plannerColumn->setFixedWidth(321);
    m_plannerColumn->setVisible(false);
    row->addWidget(m_plannerColumn);

    // The floating controls rest over the block list alone (which leaves room below its last row for
    // them), never over the video pane, the waveform or the transport bar; where the list is too low for
    // them, and on the design tab, they dock into a strip below the list or the design screen.
    m_fabDock = new FabDock(this);
    // The floating controls float over the block-list slot's box and dock into the FabDock.
    m_fab = new FloatingControls(controller, m_slots.value(int(Slot::blockList))->box, m_fabDock);
    // The dock starts in the block-list slot, below whatever the list slot later holds.
    placeFabDock(Slot::blockList);
    installKeys();

    connect(m_bar, &TransportBar::topicPanelToggled, this,
            [this] { setTopicPanelVisible(!m_topicPanelVisible); });
    connect(controller->document(), &CorvaleDocument::projectChanged, this, &ProjectView::refresh);
    connect(controller->document(), &CorvaleDocument::packagePathChanged, this, &ProjectView::refresh);
    connect(controller->recorder(), &RecordingEngine::isRecordingChanged, this, &ProjectView::refresh);
    // Set before the first refresh, so that call neither starts nor stops monitoring nor emits
    // recordingModeChanged.
    m_wasRecordingMode = isRecordingMode();
    refresh();
}

ProjectView::~ProjectView() {
    // Only the SlotBox records are deleted here; their widgets belong to this view through Qt
    // parenting.
    qDeleteAll(m_slots);
}

QWidget* ProjectView::makeSlot(Slot slot) {
    // Each Slot keeps one record; a second makeSlot for the same slot would replace the map entry.
    auto* box = new SlotBox;
    box->box = new QWidget(this);
    box->box->setObjectName(QStringLiteral("slot%1").arg(int(slot)));
    box->layout = new QVBoxLayout(box->box);
    box->layout->setContentsMargins(0, 0, 0, 0);
    box->layout->setSpacing(0);
    m_slots.insert(int(slot), box);
    return box->box;
}

void ProjectView::setSlotWidget(Slot slot, QWidget* widget) {
    // An unknown slot is ignored.
    SlotBox* box = m_slots.value(int(slot));
    if (!box) {
        return;
    }
    if (box->content) {
        // deleteLater lets the old content finish any event it is handling before it goes. A null
        // widget just empties the slot.
        box->content->deleteLater();
        box->content = nullptr;
    }
    if (widget) {
        // Index 0 keeps new content above the dock strip, which sits last in the block-list and
        // design slots.
        widget->setParent(box->box);
        // Above the strip the floating controls may dock into.
        box->layout->insertWidget(0, widget);
        box->content = widget;
        widget->show();
        // Raised again when the controls float over this box, so the new content does not cover
        // them.
        if (m_fab && m_fab->parentWidget() == box->box) {
            m_fab->raise();
        }
    }
    if (slot == Slot::mixerConsole) {
        m_mixerScroll->setVisible(widget != nullptr);
    }
    refresh();
}

void ProjectView::placeFabDock(Slot slot) {
    SlotBox* box = m_slots.value(int(slot));
    if (!box || m_fabDock->parentWidget() == box->box) {
        return;
    }
    // Reparenting hides a widget, so the dock's earlier visibility is noted and restored
    // afterwards. The dock stays hidden while the controls float.
    const bool shown = !m_fabDock->isHidden();
    // Taken out of its old slot's layout first, so that layout keeps no item for it.
    if (QWidget* from = m_fabDock->parentWidget(); from && from->layout()) {
        from->layout()->removeWidget(m_fabDock);
    }
    m_fabDock->setParent(box->box);
    box->layout->addWidget(m_fabDock);
    m_fabDock->setVisible(shown);
}

QWidget* ProjectView::slotWidget(Slot slot) const {
    const SlotBox* box = m_slots.value(int(slot));
    return box ? box->content : nullptr;
}

QWidget* ProjectView::buildPhaseStepper() {
    auto* stepper = new QWidget(this);
    stepper->setObjectName(QStringLiteral("phaseStepper"));
    // The stepper always shows the same three chips, with the middle one current; the accessible
    // name says this in words.
    stepper->setAccessibleName(QStringLiteral("いまの局面は「整える」。録る→整える→出す の2番目です"));
    auto* row = new QHBoxLayout(stepper);
    row->setContentsMargins(0, 5, 0, 5);
    row->setSpacing(4);
    row->addStretch();
    auto connector = [stepper] {
        auto* line = new QWidget(stepper);
        line->setFixedSize(12, 1);
        // LookFollow re-applies the connector's style sheet when the look changes, because a
        // colour baked into a style sheet would not follow on its own.
        LookFollow::follow(line, [line] {
            line->setStyleSheet(QStringLiteral("background: %1;")
                                    .arg(Brand::withOpacity(Brand::ink(), 0.15).name(QColor::HexArgb)));
        });
        return line;
    };
    row->addWidget(
        new PhaseChip(QStringLiteral("録る"), QStringLiteral("checkmark"), PhaseChip::State::done, stepper));
    row->addWidget(connector(), 0, Qt::AlignVCenter);
    row->addWidget(new PhaseChip(QStringLiteral("整える"), QStringLiteral("slider.horizontal.3"),
                                 PhaseChip::State::current, stepper));
    row->addWidget(connector(), 0, Qt::AlignVCenter);
    row->addWidget(new PhaseChip(QStringLiteral("出す"), QStringLiteral("square.and.arrow.up"),
                                 PhaseChip::State::upcoming, stepper));
    row->addStretch();
    return stepper;
}

QWidget* ProjectView::buildEditingScreen() {
    auto* screen = new QWidget(this);
    screen->setObjectName(QStringLiteral("editingScreen"));
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bar->setParent(screen);
    column->addWidget(m_bar);
    column->addWidget(buildPhaseStepper());

    m_tabsRow = new QWidget(screen);
    auto* tabs = new QHBoxLayout(m_tabsRow);
    tabs->setContentsMargins(12, 8, 12, 8);
    tabs->setSpacing(8);
    const struct {
        EditorMode mode;
        QString title;
        QString symbol;
    } modes[] = {{EditorMode::blocks, QStringLiteral("ブロック編集"), QStringLiteral("text.alignleft")},
                 {EditorMode::design, QStringLiteral("ビデオ・デザイン"), QStringLiteral("wand.and.stars")}};
    for (const auto& m : modes) {
        auto* tab = new ModeTab(m.title, m.symbol, m_tabsRow);
        tab->setObjectName(m.mode == EditorMode::blocks ? QStringLiteral("tabBlocks")
                                                        : QStringLiteral("tabDesign"));
        // Each tab captures its own mode; refresh() sets the checked state, so the tabs are not in
        // an exclusive group.
        connect(tab, &QPushButton::clicked, this, [this, mode = m.mode] { setEditorMode(mode); });
        tabs->addWidget(tab);
        m_tabs.append(tab);
    }
    tabs->addStretch();
    auto* tabsBlock = new QWidget(screen);
    auto* tabsColumn = new QVBoxLayout(tabsBlock);
    tabsColumn->setContentsMargins(0, 0, 0, 0);
    tabsColumn->setSpacing(0);
    tabsColumn->addWidget(new Divider(Qt::Horizontal, tabsBlock));
    tabsColumn->addWidget(m_tabsRow);
    tabsColumn->addWidget(new Divider(Qt::Horizontal, tabsBlock));
    // From here on, m_tabsRow means the whole block with its dividers, which is what refresh()
    // shows and hides.
    m_tabsRow = tabsBlock;
    column->addWidget(m_tabsRow);

    m_body = new QStackedWidget(screen);
    m_editingBody = new QWidget(m_body);
    auto* bodyRow = new QHBoxLayout(m_editingBody);
    bodyRow->setContentsMargins(0, 0, 0, 0);
    bodyRow->setSpacing(0);
    m_videoColumn = new QWidget(m_editingBody);
    auto* videoRow = new QHBoxLayout(m_videoColumn);
    videoRow->setContentsMargins(0, 0, 0, 0);
    videoRow->setSpacing(0);
    // The video pane scrolls when the window is too low for the whole of it.
    QWidget* video = makeSlot(Slot::videoPane);
    auto* videoScroll = new FittingScroll(video, Qt::Vertical, m_videoColumn);
    videoScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    videoScroll->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The width leaves room for the vertical bar, so a scrolling pane keeps its full 340 px of
    // content.
    videoScroll->setFixedWidth(340 + videoScroll->verticalScrollBar()->sizeHint().width());
    videoRow->addWidget(videoScroll);
    videoRow->addWidget(new Divider(Qt::Vertical, m_videoColumn));
    bodyRow->addWidget(m_videoColumn);

    auto* sequence = new QWidget(m_editingBody);
    auto* sequenceColumn = new QVBoxLayout(sequence);
    sequenceColumn->setContentsMargins(0, 0, 0, 0);
    sequenceColumn->setSpacing(0);
    m_waveformArea = new QWidget(sequence);
    auto* waveColumn = new QVBoxLayout(m_waveformArea);
    waveColumn->setContentsMargins(0, 0, 0, 0);
    waveColumn->setSpacing(0);
    waveColumn->addWidget(makeSlot(Slot::waveform));
    waveColumn->addWidget(makeSlot(Slot::musicLane));
    waveColumn->addWidget(new Divider(Qt::Horizontal, m_waveformArea));
    sequenceColumn->addWidget(m_waveformArea);

    m_listArea = new QStackedWidget(sequence);
    m_emptyState = new TranscriptEmptyState(m_controller, m_listArea);
    // Index 0 is the empty state and index 1 the block list; refresh() chooses by whether the
    // project has blocks.
    m_listArea->addWidget(m_emptyState);
    m_listArea->addWidget(makeSlot(Slot::blockList));
    sequenceColumn->addWidget(m_listArea, 1);
    bodyRow->addWidget(sequence, 1);
    m_body->addWidget(m_editingBody);
    // The body's index 0 is the editing body and index 1 the design editor, matching refresh().
    m_body->addWidget(makeSlot(Slot::designEditor));
    column->addWidget(m_body, 1);
    return screen;
}

void ProjectView::installKeys() {
    // The editor's keys, on the editing screen only (a text field that has the focus keeps its keys).
    const struct {
        QKeySequence key;
        std::function<void()> action;
    } keys[] = {
        {QKeySequence(Qt::Key_Space), [this] { m_controller->togglePlayAtPlayhead(); }},
        {QKeySequence(Qt::Key_S), [this] { m_controller->splitAtPlayhead(); }},
        {QKeySequence(Qt::Key_M), [this] { m_controller->addMarkerAtPlayhead(); }},
        {QKeySequence(Qt::Key_Left), [this] { m_controller->jog(-EditorRules::smallJog); }},
        {QKeySequence(Qt::Key_Right), [this] { m_controller->jog(EditorRules::smallJog); }},
        {QKeySequence(Qt::SHIFT | Qt::Key_Left), [this] { m_controller->jog(-EditorRules::largeJog); }},
        {QKeySequence(Qt::SHIFT | Qt::Key_Right), [this] { m_controller->jog(EditorRules::largeJog); }},
    };
    for (const auto& k : keys) {
        auto* shortcut = new QShortcut(k.key, m_editing);
        // WidgetWithChildrenShortcut fires the keys only while the focus is inside the editing
        // screen.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action = k.action] {
            // The guard also stops the keys while the project is in recording mode, even though
            // they belong to the editing screen.
            if (m_controller && !isRecordingMode()) {
                action();
            }
        });
    }
}

bool ProjectView::isRecordingMode() const {
    // A project without tracks counts as recording, so a new project opens on the recording
    // screen.
    return m_controller->document()->project().tracks.isEmpty() || m_controller->recorder()->isRecording();
}

void ProjectView::setTopicPanelVisible(bool visible) {
    m_topicPanelVisible = visible;
    m_plannerColumn->setVisible(visible);
}

void ProjectView::setEditorMode(EditorMode mode) {
    m_mode = mode;
    refresh();
}

void ProjectView::windowAppeared() {
    m_controller->windowAppeared();
    const CorvaleProject& project = m_controller->document()->project();
    // Shows the planner when topics are planned; it never hides it here.
    if (!project.plannedTopics.isEmpty()) {
        setTopicPanelVisible(true);
    }
    const bool hasTopicMarker = std::any_of(project.markers.begin(), project.markers.end(),
                                            [](const Marker& m) { return m.kind == MarkerKind::topic; });
    if (!project.groups.isEmpty() && !hasTopicMarker) {
        // Topic markers are made again only for a project with groups and no topic marker at all.
        // The change goes through the undo stack like any other edit.
        m_controller->document()->mutate(m_controller->undoStack(),
                                         [](CorvaleProject& p) { EditorRules::regenerateTopicMarkers(p); });
    }
}

void ProjectView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // An open mixer console takes at most two fifths of the window; the rest of it scrolls.
    m_mixerScroll->setMaximumHeight(std::max(FittingScroll::minimumStrip, height() * 2 / 5));
}

void ProjectView::refresh() {
    if (!m_controller) {
        return;
    }
    const CorvaleProject& project = m_controller->document()->project();
    const bool recording = isRecordingMode();
    // Monitoring starts and stops only when the mode changes, not on every refresh.
    if (recording != m_wasRecordingMode) {
        m_wasRecordingMode = recording;
        if (recording) {
            // A failed start is caught so that refresh still goes on to lay out the screens.
            try {
                m_controller->recorder()->startMonitoring();
            } catch (const std::exception&) {
                // The recording screen reports a missing input itself.
            }
        } else {
            m_controller->recorder()->stopMonitoring();
            // The speech engines served the take's captions; editing loads them again when it needs them.
            m_controller->transcription()->releaseEngines();
        }
        emit recordingModeChanged(recording);
    }
    m_screens->setCurrentWidget(recording ? m_recording : m_editing);
    const bool hasVideo = !project.videoTracks.isEmpty();
    m_tabsRow->setVisible(hasVideo);
    // Without video the design mode falls back to blocks for display. m_mode is kept, so the
    // design tab comes back once video is added.
    const EditorMode shown = hasVideo ? m_mode : EditorMode::blocks;
    for (int i = 0; i < m_tabs.size(); ++i) {
        // The checks follow m_mode, which is the tab chosen, even while the display falls back to
        // blocks.
        static_cast<QPushButton*>(m_tabs[i])->setChecked(i == int(m_mode));
    }
    m_body->setCurrentIndex(shown == EditorMode::design ? 1 : 0);
    m_videoColumn->setVisible(hasVideo);
    m_waveformArea->setVisible(m_controller->primaryAudioPath().has_value());
    m_listArea->setCurrentIndex(project.blocks.isEmpty() ? 0 : 1);
    // The dock moves before the controls are told about edit actions, so if they dock, they land
    // in the strip of the screen now shown.
    placeFabDock(shown == EditorMode::design ? Slot::designEditor : Slot::blockList);
    m_fab->setShowEditActions(shown == EditorMode::blocks);
    // Shown only outside recording and only when there are blocks to work on.
    m_fab->setShown(!recording && !project.blocks.isEmpty());
}
