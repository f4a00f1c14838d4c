/*
 * Draws guided-tour coach marks over a host widget: a dimming layer with a rounded cut-out around
 * the current step's target, and a bubble with title, body, an optional script to read aloud, a
 * step counter and buttons. TourAnchorRegistry records marks, each an id, a base widget and a
 * function measuring a rectangle in the base's coordinates; anchors() turns the marks into window
 * coordinates for the host's window. refresh reads the current step from CoachTourController, asks
 * CoachMarkLayout for the target and bubble placement, and repositions both layers. It runs on
 * controller changes, on host resize or show, and every 150 ms while a step is shown, so the marks
 * follow widgets that move. The buttons only call the controller, whose changed signal then
 * triggers the redraw.
 */
#include "guidance/views/CoachMarkOverlay.h"

#include "app/Brand.h"
#include "app/views/TextStyle.h"
#include "platform/Icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Stylesheet colour with alpha as a 0–1 fraction; white at opacity 0.6 gives
// "rgba(255,255,255,0.6)".
QString colourCss(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Lets mouse input pass through to the widgets beneath, including the highlighted target. With no
// system background, only the painted path covers them.
class DimLayer : public QWidget {
public:
    explicit DimLayer(QWidget* host) : QWidget(host) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }
    std::optional<QRectF> target;
    std::optional<QString> hint;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Odd-even filling makes the rounded target, which lies inside the full rectangle, a hole.
        // Everything except the target is darkened at alpha 153 of 255.
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(QRectF(rect()));
        if (target) {
            path.addRoundedRect(*target, 12, 12);
        }
        p.fillPath(path, QColor(0, 0, 0, 153));
        if (!target) {
            return;
        }
        QPen ring(Brand::leafBright(), 2.5);
        ring.setJoinStyle(Qt::MiterJoin);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // Inset by half the 2.5 pen width, so the ring's stroke stays inside the cut-out instead
        // of spilling onto the dimmed area.
        p.drawRoundedRect(target->adjusted(1.25, 1.25, -1.25, -1.25), 12, 12);
        for (const CoachMarkGlyph& g : CoachMarkLayout::glyphs(hint, *target)) {
            // The tap hand is drawn 2 px larger than the other hint glyphs.
            const int size = g.symbol == QStringLiteral("hand.tap.fill") ? 19 : 17;
            const QPixmap pm = Icons::tinted(g.symbol, size, Brand::leafBright(), devicePixelRatioF());
            const QSizeF s = pm.deviceIndependentSize();
            // Centres each glyph on its point using device-independent size, so high-DPI pixmaps
            // do not shift.
            p.drawPixmap(g.centre - QPointF(s.width() / 2, s.height() / 2), pm);
        }
    }
};

class BubbleFrame : public QWidget {
public:
    explicit BubbleFrame(QWidget* host) : QWidget(host) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 255, 31), 1));
        p.setBrush(QColor(0, 0, 0, 209));
        // The 0.5 inset places the 1 px outline on whole pixels inside the widget's rectangle.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

QLabel* whiteLabel(TextStyle::Style style, double opacity,
                   std::optional<QFont::Weight> weight = std::nullopt) {
    // Transparent background so the bubble's painted panel shows behind the text.
    auto* l = new QLabel;
    l->setFont(TextStyle::font(style, weight));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                         .arg(colourCss(Brand::withOpacity(Qt::white, opacity))));
    return l;
}

} // namespace

void TourAnchorRegistry::mark(QWidget* widget, const QString& id) {
    // Covers the whole widget while it is visible. A hidden widget gives an empty rect, which
    // anchors() skips.
    m_marks.append({id, widget, [](QWidget* base) {
                        return base->isVisible() ? QRect(QPoint(0, 0), base->size()) : QRect();
                    }});
}

void TourAnchorRegistry::markNamed(QWidget* root, const QString& objectName, const QString& id) {
    // Searched on every anchors() call, so widgets created after marking are found. The first
    // visible descendant with the name wins, mapped into root coordinates.
    m_marks.append({id, root, [objectName](QWidget* base) {
                        const auto found = base->findChildren<QWidget*>(objectName);
                        for (QWidget* w : found) {
                            if (w->isVisible()) {
                                return QRect(w->mapTo(base, QPoint(0, 0)), w->size());
                            }
                        }
                        return QRect();
                    }});
}

void TourAnchorRegistry::markMeasured(QWidget* base, const QStringList& ids,
                                      std::function<QRect(const QString&)> frame) {
    for (const QString& id : ids) {
        // Each id gets its own mark sharing one base. frame must return rectangles in base
        // coordinates, because anchors() shifts them by the base's offset in the window.
        m_marks.append({id, base, [id, frame](QWidget*) { return frame(id); }});
    }
}

TourAnchorMap TourAnchorRegistry::anchors(const QWidget* host) const {
    TourAnchorMap map;
    const QWidget* window = host ? host->window() : nullptr;
    for (const Mark& mark : m_marks) {
        QWidget* base = mark.base;
        // Skips a null base, a hidden base, or a base in another top-level window than the host,
        // so anchors from other windows never reach the overlay.
        if (!base || !base->isVisible() || !window || base->window() != window) {
            continue;
        }
        const QRect frame = mark.frame(base);
        if (frame.isEmpty()) {
            continue;
        }
        // Shifts the base-relative frame into window coordinates before merging it into the map.
        TourAnchors::reduce(map, {{mark.id, QRectF(frame.translated(base->mapTo(window, QPoint(0, 0))))}});
    }
    return map;
}

CoachMarkOverlay::CoachMarkOverlay(CoachTourController& controller, TourAnchorRegistry& anchors,
                                   QWidget* host)
    : QObject(host), m_controller(controller), m_anchors(anchors), m_host(host) {
    m_dim = new DimLayer(host);
    m_dim->setObjectName(QStringLiteral("coachDim"));
    m_bubble = new BubbleFrame(host);
    m_bubble->setObjectName(QStringLiteral("coachBubble"));
    auto* column = new QVBoxLayout(m_bubble);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    m_title = whiteLabel(TextStyle::Style::headline, 1.0);
    m_body = whiteLabel(TextStyle::Style::subheadline, 0.9);
    column->addWidget(m_title);
    column->addWidget(m_body);

    m_scriptBox = new QWidget;
    m_scriptBox->setObjectName(QStringLiteral("scriptBox"));
    // A plain QWidget paints its stylesheet background only with this attribute.
    m_scriptBox->setAttribute(Qt::WA_StyledBackground);
    m_scriptBox->setStyleSheet(
        QStringLiteral("#scriptBox { background: rgba(255,255,255,0.08); border-radius: 10px; }"));
    auto* scriptColumn = new QVBoxLayout(m_scriptBox);
    scriptColumn->setContentsMargins(10, 10, 10, 10);
    scriptColumn->setSpacing(4);
    QLabel* scriptHeader = whiteLabel(TextStyle::Style::caption2, 1.0, QFont::DemiBold);
    scriptHeader->setText(QStringLiteral("声に出して読む台本"));
    scriptHeader->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(colourCss(Brand::leafBright())));
    scriptColumn->addWidget(scriptHeader);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Caps the script area so a long script scrolls instead of growing the bubble.
    scroll->setMaximumHeight(172);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_script = whiteLabel(TextStyle::Style::callout, 1.0);
    scroll->setWidget(m_script);
    // Both the viewport and the label stay unfilled, so the script box's translucent background
    // shows through.
    scroll->viewport()->setAutoFillBackground(false);
    m_script->setAutoFillBackground(false);
    scriptColumn->addWidget(scroll);
    column->addWidget(m_scriptBox);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    m_counter = whiteLabel(TextStyle::Style::caption, 0.6);
    // Kept on one line so the stretch beside it, not the counter, absorbs narrow widths.
    m_counter->setWordWrap(false);
    row->addWidget(m_counter);
    row->addStretch(1);
    m_skip = new QPushButton(QStringLiteral("スキップ"));
    m_skip->setFlat(true);
    m_skip->setFont(TextStyle::font(TextStyle::Style::caption));
    m_skip->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(255,255,255,0.7); background: transparent; border: none; }"));
    row->addWidget(m_skip);
    m_main = new QPushButton;
    m_main->setFont(TextStyle::font(TextStyle::Style::subheadline, QFont::DemiBold));
    m_main->setStyleSheet(
        QStringLiteral("QPushButton { color: black; background: %1; border: none; border-radius: 8px;"
                       " padding: 5px 12px; }")
            .arg(colourCss(Brand::leafBright())));
    row->addWidget(m_main);
    column->addLayout(row);
    m_suppress =
        new QPushButton(Icons::tinted(QStringLiteral("checkmark.square"), 12, QColor(255, 255, 255, 153)),
                        QStringLiteral("今後このガイドを表示しない"));
    m_suppress->setFlat(true);
    m_suppress->setFont(TextStyle::font(TextStyle::Style::caption2));
    m_suppress->setStyleSheet(QStringLiteral("QPushButton { color: rgba(255,255,255,0.6); background: "
                                             "transparent; border: none; text-align: left; }"));
    column->addWidget(m_suppress, 0, Qt::AlignLeft);

    // Skip ends the tour without suppressing it; the suppress button passes true.
    connect(m_skip, &QPushButton::clicked, this, [this] { m_controller.finish(false); });
    connect(m_main, &QPushButton::clicked, this, [this] { m_controller.advance(); });
    connect(m_suppress, &QPushButton::clicked, this, [this] { m_controller.finish(true); });
    connect(&m_controller, &CoachTourController::changed, this, &CoachMarkOverlay::refresh);
    // Started only while a step is shown (see refresh), so an idle overlay does no polling.
    m_follow = new QTimer(this);
    m_follow->setInterval(150);
    connect(m_follow, &QTimer::timeout, this, &CoachMarkOverlay::refresh);
    host->installEventFilter(this);
    // With no tour running, this first call hides both layers.
    refresh();
}

CoachMarkOverlay::~CoachMarkOverlay() = default;

bool CoachMarkOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        refresh();
    }
    // Only watches; the event still reaches the host.
    return QObject::eventFilter(watched, event);
}

void CoachMarkOverlay::refresh() {
    if (!m_host) {
        return;
    }
    const std::optional<TourStep> step = m_controller.current();
    // No current step: hide both layers, stop polling and drop the stored target.
    if (!step) {
        m_dim->hide();
        m_bubble->hide();
        m_follow->stop();
        m_target.reset();
        return;
    }
    if (!m_follow->isActive()) {
        m_follow->start();
    }
    const QSize size = m_host->size();
    m_dim->setGeometry(QRect(QPoint(0, 0), size));
    // Zero when the host is the window itself. Otherwise this is the host's offset within its
    // window, passed to CoachMarkLayout along with the window-coordinate anchors.
    const QPointF origin =
        m_host->window() == m_host ? QPointF() : QPointF(m_host->mapTo(m_host->window(), QPoint(0, 0)));
    m_target = CoachMarkLayout::target(*step, m_anchors.anchors(m_host), origin);
    // Valid because m_dim is always constructed as a DimLayer.
    auto* dim = static_cast<DimLayer*>(m_dim);
    dim->target = m_target;
    dim->hint = step->hint;

    m_title->setText(step->title);
    m_body->setText(step->body);
    // The script box takes space only for steps that carry a script.
    m_scriptBox->setVisible(step->script.has_value());
    m_script->setText(step->script.value_or(QString()));
    m_counter->setText(CoachMarkLayout::counter(m_controller.index(), m_controller.steps().size()));
    m_main->setText(CoachMarkLayout::mainButtonTitle(*step, m_controller.isLast()));

    const double w = CoachMarkLayout::bubbleWidth(size.width());
    // Never narrower than 120 px, whatever bubbleWidth gives for a small host.
    m_bubble->setFixedWidth(int(std::max(w, 120.0)));
    const int height = m_bubble->layout()->heightForWidth(m_bubble->width());
    // With word-wrapped labels the layout reports a height for the fixed width. A value of 0 or
    // less falls back to the size hint.
    m_bubble->setFixedHeight(height > 0 ? height : m_bubble->sizeHint().height());
    const QPointF centre = CoachMarkLayout::bubbleCentre(QSizeF(size), m_target, *step);
    // Places the bubble so its centre sits on the computed point; the int conversion truncates.
    m_bubble->move(int(centre.x() - m_bubble->width() / 2.0), int(centre.y() - m_bubble->height() / 2.0));
    m_dim->show();
    // The dim is raised before the bubble, so the bubble ends on top and both sit above the host's
    // other children.
    m_dim->raise();
    m_bubble->show();
    m_bubble->raise();
    // Repaints the cut-out even when the geometry did not change but the target moved.
    m_dim->update();
}
