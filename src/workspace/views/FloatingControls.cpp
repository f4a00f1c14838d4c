/*
 * Builds the editor's transport cluster: a drag handle, a column of split, marker and play
 * buttons, and a jog wheel. The cluster either floats over the block list's place or docks as one
 * row into a strip. JogWheel turns horizontal drags into scrub steps through
 * EditorRules::JogWheel. FloatingControls keeps the dragged offset in the preferences and decides
 * where to sit with a queued updatePlacement after layout passes. It reports each change through
 * placementChanged, so the list can follow coveredRect(). setPlacement moves the widget between
 * the host and the dock, and place() moves it only while floating.
 */
#include "workspace/views/FloatingControls.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/TextStyle.h"
#include "audio/PlaybackEngine.h"
#include "editor/EditorController.h"
#include "editor/views/EditorControls.h"
#include "platform/Preferences.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// --- JogWheel --------------------------------------------------------------------------------------------

JogWheel::JogWheel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("jogWheel"));
    setFixedSize(150, 56);
    setCursor(Qt::SizeHorCursor);
    // Repaints on a theme change, because the ticks and the centre line read their colours from
    // Brand when they are painted.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, [this] { update(); });
}

void JogWheel::mousePressEvent(QMouseEvent* event) {
    // The drag is measured from the press point, so each move passes the total distance since the
    // press, not the step since the last move.
    m_pressX = event->position().x();
    m_dragging = true;
}

void JogWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    // The wheel model turns the distance into a playhead step. A zero result, such as a drag still
    // too short for a step, repaints the ticks but emits nothing.
    const double seconds = m_wheel.dragChanged(event->position().x() - m_pressX);
    update();
    if (seconds != 0) {
        emit scrubbed(seconds);
    }
}

void JogWheel::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
    // Lets the wheel model close the gesture, so the next press starts a new drag from its own
    // press point.
    m_wheel.dragEnded();
}

void JogWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on pixel centres, so the stroke stays crisp and
    // is not clipped at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = StyleKit::capsule(r);
    p.fillPath(shape, Brand::inset());
    p.save();
    p.setClipPath(shape);
    const double h = height();
    // Ticks every 10 px follow the wheel's scroll. fmod keeps the start within one spacing of the
    // left edge, and the extra −10 starts one tick further out, so the edge is never bare while
    // the pattern slides. For example, a scroll of 23 starts at 3 − 10 = −7 and draws ticks at 3,
    // 13, 23 and so on.
    for (double x = std::fmod(m_wheel.scroll(), 10.0) - 10; x < width() + 10; x += 10) {
        p.fillRect(QRectF(x, 0.28 * h, 1.5, 0.44 * h), Brand::withOpacity(Brand::ink(), 0.28));
    }
    // A wide, faint band with a 2 px solid line in the middle marks the fixed centre that the
    // ticks slide past.
    const double cx = width() / 2.0;
    p.fillRect(QRectF(cx - 3, 0, 6, h), Brand::withOpacity(Brand::leaf(), 0.25));
    p.fillRect(QRectF(cx - 1, 0, 2, h), Brand::leaf());
    p.restore();
    p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
    p.drawPath(shape);
    SymbolIcon::paint(p, QRectF(cx - 5, h / 2 + 16 - 5, 10, 10), QStringLiteral("arrow.left.and.right"),
                      Brand::withOpacity(Brand::ink(), 0.35));
}

// --- FloatingControls ------------------------------------------------------------------------------------

namespace {

// Builds a 44 px secondary button. The same label serves as tooltip and accessible name, and the
// colours are lambdas so they are read again when the look changes.
SymbolButton* fabIcon(const QString& symbol, const QString& label, QWidget* parent) {
    SymbolButton::Look look;
    look.fill = [] { return Brand::withOpacity(Brand::ink(), 0.06); };
    look.stroke = [] { return Brand::withOpacity(Brand::ink(), 0.1); };
    look.symbol = [] { return Brand::leafBright(); };
    look.symbolSize = 18;
    auto* button = new SymbolButton(symbol, 44, look, parent);
    button->setToolTip(label);
    button->setAccessibleName(label);
    return button;
}

// The capsule behind the button column (floating only: docked, the buttons sit on the strip).
class FabColumn : public QWidget {
public:
    using QWidget::QWidget;
    // Cleared while docked, so the column paints nothing and its buttons sit straight on the
    // dock's fill.
    bool capsule = true;

protected:
    void paintEvent(QPaintEvent*) override {
        if (!capsule) {
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The radius is half the shorter side, which gives fully round ends whichever way the
        // column runs.
        const QPainterPath shape = StyleKit::continuousRoundedRect(r, std::min(r.width(), r.height()) / 2);
        p.fillPath(shape, Brand::glassFill());
        p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
        p.drawPath(shape);
    }
};

// The drag handle: a capsule with the four-way arrow.
class FabHandle : public QWidget {
public:
    explicit FabHandle(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("fabHandle"));
        // The fixed size also fixes maximumSize(), which floatingSize() reads as the handle's
        // size.
        setFixedSize(52, 26);
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("ドラッグで移動 / ダブルタップで元の位置へ"));
        setAccessibleName(QStringLiteral("再生コントロールの位置を移動"));
        setAccessibleDescription(QStringLiteral("ダブルタップで元の位置へ戻します"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = StyleKit::capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        p.fillPath(shape, Brand::glassFill());
        p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.14), 1));
        p.drawPath(shape);
        SymbolIcon::paint(p, QRectF(width() / 2.0 - 6, height() / 2.0 - 6, 12, 12),
                          QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"),
                          Brand::withOpacity(Brand::ink(), 0.55));
    }
};

} // namespace

// The widget starts floating, as a child of the host. Its offset, buttons and event filters are
// set up here before the first placement.
FloatingControls::FloatingControls(EditorController* controller, QWidget* host, QWidget* dock)
    : QWidget(host), m_controller(controller), m_host(host), m_dock(dock) {
    setObjectName(QStringLiteral("floatingControls"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* left = new QWidget(this);
    auto* leftColumn = new QVBoxLayout(left);
    leftColumn->setContentsMargins(0, 0, 0, 0);
    leftColumn->setSpacing(8);
    m_handle = new FabHandle(left);
    leftColumn->addWidget(m_handle, 0, Qt::AlignHCenter);
    m_column = new FabColumn(left);
    m_buttons = new QVBoxLayout(m_column);
    m_buttons->setContentsMargins(6, 6, 6, 6);
    m_buttons->setSpacing(6);
    m_split = fabIcon(QStringLiteral("scissors"), QStringLiteral("再生位置で分割"), m_column);
    m_split->setObjectName(QStringLiteral("fabSplit"));
    m_marker = fabIcon(QStringLiteral("bookmark"), QStringLiteral("マーカー"), m_column);
    m_marker->setObjectName(QStringLiteral("fabMarker"));
    SymbolButton::Look playLook;
    playLook.fill = [] { return Brand::leafBright(); };
    playLook.fillBottom = [] { return Brand::leaf(); };
    playLook.symbol = [] { return Brand::canvasBottom(); };
    playLook.symbolSize = 22;
    playLook.glow = true;
    m_play = new SymbolButton(QStringLiteral("play.fill"), 56, playLook, m_column);
    m_play->setObjectName(QStringLiteral("fabPlay"));
    m_buttons->addWidget(m_split, 0, Qt::AlignCenter);
    m_buttons->addWidget(m_marker, 0, Qt::AlignCenter);
    m_buttons->addWidget(m_play, 0, Qt::AlignCenter);
    leftColumn->addWidget(m_column, 0, Qt::AlignHCenter);
    row->addWidget(left, 0, Qt::AlignBottom);
    m_jog = new JogWheel(this);
    row->addWidget(m_jog, 0, Qt::AlignBottom);

    // Each button and the wheel call the controller directly; the widget keeps no editing state of
    // its own.
    connect(m_split, &QAbstractButton::clicked, controller, &EditorController::splitAtPlayhead);
    connect(m_marker, &QAbstractButton::clicked, controller, &EditorController::addMarkerAtPlayhead);
    connect(m_play, &QAbstractButton::clicked, controller, &EditorController::togglePlayAtPlayhead);
    connect(m_jog, &JogWheel::scrubbed, controller, &EditorController::jog);
    // Swaps the play button between play and pause, symbol and accessible name together. It is
    // called once straight away, so the button matches a player that is already running.
    auto refreshPlay = [this](bool playing) {
        m_play->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
        m_play->setAccessibleName(playing ? QStringLiteral("停止") : QStringLiteral("再生"));
    };
    connect(controller->player(), &PlaybackEngine::isPlayingChanged, this, refreshPlay);
    refreshPlay(controller->player()->isPlaying());

    // A missing preference gives an offset of zero, which is the resting place.
    m_offset = QPointF(Preferences::shared().doubleValue(fabXKey).value_or(0.0),
                       Preferences::shared().doubleValue(fabYKey).value_or(0.0));
    // The handle's mouse events and the host's resize and show events all go through eventFilter.
    m_handle->installEventFilter(this);
    host->installEventFilter(this);
    // The dock is hidden because the cluster starts floating; setPlacement shows the dock again
    // only when it docks.
    m_dock->hide();
    adjustSize();
    place();
    // place() puts the cluster down at once. The queued decision then runs after the host's first
    // layout, when its height can be trusted.
    schedulePlacement();
}

void FloatingControls::setShown(bool shown) {
    m_shown = shown;
    setVisible(shown);
    // The dock strip shows only when the cluster is both shown and docked, so an empty strip never
    // takes room.
    m_dock->setVisible(shown && m_placement == Placement::docked);
    if (shown) {
        // Being shown again may follow a change of the host's size while hidden, so the
        // float-or-dock choice is made again.
        schedulePlacement();
    }
}

void FloatingControls::setShowEditActions(bool show) {
    // Returns early when nothing changes, so repeated calls with the same value emit no
    // placementChanged.
    if (m_editActions == show) {
        return;
    }
    m_editActions = show;
    m_split->setVisible(show);
    m_marker->setVisible(show);
    // Without edit actions the cluster always docks. updatePlacement would dock it too, because it
    // needs m_editActions.
    if (!show) {
        // Nothing to float over: the design tab has no list.
        setPlacement(Placement::docked);
    } else {
        updatePlacement();
    }
    // Once the floating cluster has shown or hidden two buttons, its height changes; place()
    // resizes it and keeps its bottom at the same spot.
    if (m_placement == Placement::floating) {
        place();
    }
    emit placementChanged();
}

QSize FloatingControls::floatingSize() const {
    // The floating arrangement, worked out from its parts so that it is known while docked too.
    const QMargins inset = QMargins(6, 6, 6, 6);
    const int spacing = 6;
    QSize column(m_play->sizeHint().width(), m_play->sizeHint().height());
    // For example, with hints of 56 for play and 44 for the others, the column is 56 + 2 × (44 +
    // 6) = 156 high and 56 wide, and 168 by 68 after the inset. With a 52 by 26 handle and a 150
    // by 56 wheel, the result is 68 + 12 + 150 = 230 wide and max(26 + 8 + 168, 56) = 202 high.
    if (m_editActions) {
        for (const SymbolButton* b : {m_split, m_marker}) {
            column.setWidth(std::max(column.width(), b->sizeHint().width()));
            column.setHeight(column.height() + b->sizeHint().height() + spacing);
        }
    }
    column += QSize(inset.left() + inset.right(), inset.top() + inset.bottom());
    const QSize handle = m_handle->maximumSize();
    const QSize left(std::max(handle.width(), column.width()), handle.height() + 8 + column.height());
    const QSize jog = m_jog->maximumSize();
    return {left.width() + 12 + jog.width(), std::max(left.height(), jog.height())};
}

QRect FloatingControls::coveredRect() const {
    if (m_placement != Placement::floating || !m_shown) {
        return {};
    }
    // Where place() puts it at rest (a drag under way moves the controls, not the room kept for them).
    const QSize size = floatingSize();
    // A zero drag gives the resting place. Intersecting with the host's rect leaves out any part
    // pushed beyond the list, so the gutter covers only what lies over it.
    return QRect(floatingOrigin(size, QPointF()), size).intersected(m_host->rect());
}

void FloatingControls::schedulePlacement() {
    // Requests coalesce: however many arrive in one pass, a single queued updatePlacement runs.
    if (m_placementPending) {
        return;
    }
    m_placementPending = true;
    // After the layout pass that resized the list: the decision reads its settled height.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before updatePlacement, so a request made during that call
            // queues a new run.
            m_placementPending = false;
            updatePlacement();
        },
        Qt::QueuedConnection);
}

void FloatingControls::updatePlacement() {
    // The list's place holds the list and, while docked, the strip below it: its height is the list's room
    // either way, so docking never changes the answer.
    const bool roomToFloat =
        m_host->height() >= floatingSize().height() + bottomInset + rowsRoom && m_host->width() > 0;
    setPlacement(m_editActions && roomToFloat ? Placement::floating : Placement::docked);
}

void FloatingControls::setPlacement(Placement placement) {
    if (placement == m_placement) {
        return;
    }
    m_placement = placement;
    // A drag under way is dropped, since its press belongs to the old arrangement.
    m_drag = QPointF();
    m_dragging = false;
    auto* column = static_cast<FabColumn*>(m_column);
    if (placement == Placement::docked) {
        // One row on the strip: split, marker, play, then the wheel.
        m_handle->hide();
        column->capsule = false;
        m_buttons->setDirection(QBoxLayout::LeftToRight);
        m_buttons->setContentsMargins(0, 0, 0, 0);
        // Reparenting hides the widget, which is why visibility is set again after both branches.
        setParent(m_dock);
        if (auto* strip = qobject_cast<QBoxLayout*>(m_dock->layout())) {
            // Index 0 puts the controls ahead of the strip's stretch, so they sit at its leading
            // end.
            strip->insertWidget(0, this, 0, Qt::AlignVCenter);
        }
        static_cast<QBoxLayout*>(layout())->setAlignment(m_column->parentWidget(), Qt::AlignVCenter);
        static_cast<QBoxLayout*>(layout())->setAlignment(m_jog, Qt::AlignVCenter);
    } else {
        // Takes the widget out of the strip's layout before it leaves, so the strip keeps no item
        // for a widget it no longer holds.
        m_dock->layout()->removeWidget(this);
        setParent(m_host);
        m_handle->show();
        column->capsule = true;
        m_buttons->setDirection(QBoxLayout::TopToBottom);
        m_buttons->setContentsMargins(6, 6, 6, 6);
        static_cast<QBoxLayout*>(layout())->setAlignment(m_column->parentWidget(), Qt::AlignBottom);
        static_cast<QBoxLayout*>(layout())->setAlignment(m_jog, Qt::AlignBottom);
    }
    setVisible(m_shown);
    m_dock->setVisible(m_shown && placement == Placement::docked);
    // The arrangement changed inside out: every layout from the buttons' up to the strip asks again.
    for (QWidget* w : {m_column, m_column->parentWidget(), static_cast<QWidget*>(this)}) {
        w->layout()->invalidate();
        w->updateGeometry();
    }
    m_dock->updateGeometry();
    m_column->update();
    if (placement == Placement::floating) {
        // The host may have shrunk while the cluster was docked, so the stored offset is clamped
        // before it is used.
        clampToHost();
        place();
    }
    emit placementChanged();
}

void FloatingControls::place() {
    if (m_placement != Placement::floating) {
        return;
    }
    // adjustSize takes the size from the layout's hint, and floatingOrigin places it from that
    // size plus any live drag.
    adjustSize();
    move(floatingOrigin(size(), m_drag));
    // Raised above the list's content, including content added after the cluster.
    raise();
}

QPoint FloatingControls::floatingOrigin(QSize size, QPointF drag) const {
    const QPointF at(leadingInset + m_offset.x() + drag.x(),
                     m_host->height() - bottomInset - size.height() + m_offset.y() + drag.y());
    // Only y is clamped, and only at zero, so the cluster never rises above the list's top edge.
    // For example, a 500 px host and a 202 px cluster rest at y = 500 − 74 − 202 = 224. x is not
    // clamped here; clampToHost limits the stored offset instead.
    return QPoint(at.toPoint().x(), std::max(0, int(at.y())));
}

void FloatingControls::store() {
    Preferences::shared().setDouble(fabXKey, m_offset.x());
    Preferences::shared().setDouble(fabYKey, m_offset.y());
}

void FloatingControls::clampToHost() {
    // EditorRules decides how far the offset may go for the host's size.
    m_offset = EditorRules::clampFabOffset(m_offset, QSizeF(m_host->size()));
}

void FloatingControls::dragHandleBy(QPointF translation) {
    // The live drag is cleared before its translation is added to the offset, so place() does not
    // count it twice.
    m_drag = QPointF();
    m_offset += translation;
    clampToHost();
    // The offset is stored after clamping, so the preference never holds a place outside the list.
    store();
    place();
    emit placementChanged();
}

void FloatingControls::returnHome() {
    m_drag = QPointF();
    m_offset = QPointF();
    store();
    place();
    emit placementChanged();
}

// Paints nothing, so with the translucent background only the child widgets show.
void FloatingControls::paintEvent(QPaintEvent*) {}

bool FloatingControls::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Floating, no layout sizes the cluster: it takes its new size itself when its buttons change.
    if (event->type() == QEvent::LayoutRequest && m_placement == Placement::floating) {
        place();
    }
    return handled;
}

bool FloatingControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // A resize can leave the floating cluster outside the list. The clamped offset is stored,
        // so a later start uses it too.
        if (event->type() == QEvent::Resize && m_placement == Placement::floating) {
            clampToHost();
            store();
            place();
            emit placementChanged();
        }
        // Both a resize and a show may change the room, so the float-or-dock choice is made again
        // after the layout pass.
        schedulePlacement();
    } else if (watched == m_handle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Global positions are used because the handle moves with the cluster; a position
            // local to the handle would shift under the mouse as it follows.
            m_pressAt = static_cast<QMouseEvent*>(event)->globalPosition();
            m_dragging = false;
            return true;
        case QEvent::MouseMove: {
            const QPointF d = static_cast<QMouseEvent*>(event)->globalPosition() - m_pressAt;
            // A drag starts only after the mouse has moved 10 px from the press, so small
            // movements during a press or a double click do not move the cluster. Once it has
            // started, it follows every move until release.
            if (m_dragging || std::hypot(d.x(), d.y()) >= 10) {
                m_dragging = true;
                // Only the live drag changes here; the stored offset stays as it is until release.
                m_drag = d;
                place();
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                // A press without a drag commits nothing.
                dragHandleBy(static_cast<QMouseEvent*>(event)->globalPosition() - m_pressAt);
            }
            m_dragging = false;
            return true;
        case QEvent::MouseButtonDblClick:
            // The press that came before already ended without a drag, so going home is the only
            // move this gesture makes.
            returnHome();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
