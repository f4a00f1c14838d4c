/*
 * Shows the video editor's preview pane: a frame holding the design composite, a transparent
 * overlay of badges, a strip of camera thumbnails and, in the wide mode only, a header and a
 * footer. Document, player and clock signals all lead to refresh, which derives the preview state,
 * feeds the composite its inputs, swaps the camera content when the shown track changes, rebuilds
 * the thumbnails and re-fits the overlay to the picture box. rebuildLayout positions the picture
 * on every call but rebuilds the surrounding panel only when the compact mode differs from the
 * built one. The mode is either set directly or follows the window's width through an event
 * filter. A press and release both inside the rounded picture box open the design.
 */
#include "video/captions/views/EditVideoPreview.h"

#include "app/Brand.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/LookFollow.h"
#include "app/views/TextStyle.h"
#include "audio/PlaybackClock.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "video/captions/views/SyncedVideoView.h"
#include "video/render/views/DesignCompositeView.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <optional>

namespace {

QFont styleFont(TextStyle::Style style, QFont::Weight weight) {
    return TextStyle::font(style, weight);
}

// Starts from the caption2 text style so the family and weight follow the app's type, then
// overrides only the point size.
QFont sizedFont(double points, QFont::Weight weight) {
    QFont f = TextStyle::font(TextStyle::Style::caption2, weight);
    f.setPointSizeF(points);
    return f;
}

// One capsule: an optional symbol and a text, padded, on a fill.
struct CapsuleSpec {
    QString symbol;
    double symbolSize = 9;
    QString text;
    QFont font;
    QColor foreground;
    QBrush fill;
    QColor stroke = Qt::transparent;
    // Horizontal padding on each side of the content; padV is the vertical padding above and
    // below.
    double padH = 8;
    double padV = 4;
    // Gap after the dot and after the symbol; it is counted only for the parts that are present.
    double spacing = 4;
    QColor dot = Qt::transparent; // a 7-point circle before the text (the speaker pill)
};

// Width is the text advance, plus symbol and spacing when there is a symbol, plus the 7-point dot
// and spacing when the dot is visible, plus padding on both sides. For example, text 40, symbol 9,
// spacing 4 and padH 8 give 40 + 13 + 16 = 69. Height is the taller of the font line and the
// symbol plus both vertical paddings. Both are rounded up so the painted content is never clipped.
QSizeF capsuleSize(const CapsuleSpec& c) {
    const QFontMetricsF fm(c.font);
    double w = fm.horizontalAdvance(c.text);
    if (!c.symbol.isEmpty()) {
        w += c.symbolSize + c.spacing;
    }
    if (c.dot.alpha() > 0) {
        w += 7 + c.spacing;
    }
    const double h = std::max(fm.height(), c.symbolSize);
    return QSizeF(std::ceil(w + 2 * c.padH), std::ceil(h + 2 * c.padV));
}

// Lays out the dot, the symbol and the text left to right in the same order and with the same
// spacing that capsuleSize sums, so the text fits the measured width. save and restore leave the
// caller's painter state untouched.
void paintCapsule(QPainter& p, const QRectF& r, const CapsuleSpec& c) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A corner radius of half the height makes both ends fully round whatever the capsule's
    // length.
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, c.fill);
    if (c.stroke.alpha() > 0) {
        p.setPen(QPen(c.stroke, 1));
        // The stroke is inset by half a pixel, with the radius shrunk to match, so the 1-pixel
        // line lies inside the fill rather than straddling its edge.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), (r.height() - 1) / 2, (r.height() - 1) / 2);
    }
    double x = r.left() + c.padH;
    const double cy = r.center().y();
    if (c.dot.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(c.dot);
        // The dot is centred vertically on the capsule's middle, so it starts 3.5 above the centre
        // line.
        p.drawEllipse(QRectF(x, cy - 3.5, 7, 7));
        x += 7 + c.spacing;
    }
    if (!c.symbol.isEmpty()) {
        SymbolIcon::paint(p, QRectF(x, cy - c.symbolSize / 2, c.symbolSize, c.symbolSize), c.symbol,
                          c.foreground);
        x += c.symbolSize + c.spacing;
    }
    p.setFont(c.font);
    p.setPen(c.foreground);
    // The text box runs from the current x to the right edge; the right padding comes from the
    // width that capsuleSize computed, not from this rectangle.
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, c.text);
    p.restore();
}

// A capsule as a widget; clickable when given an action.
class Capsule : public QAbstractButton {
public:
    // The spec is a function called on every size hint and paint, so a capsule whose values depend
    // on live data (such as the aspect badge) shows the current text after updateGeometry and
    // update alone.
    Capsule(std::function<CapsuleSpec()> spec, QWidget* parent)
        : QAbstractButton(parent), m_spec(std::move(spec)) {
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return capsuleSize(m_spec()).toSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintCapsule(p, QRectF(rect()), m_spec());
    }

private:
    std::function<CapsuleSpec()> m_spec;
};

// Used both to measure and to paint the overlay badges, so the measured size and the painted look
// cannot disagree.
CapsuleSpec overlayBadge(const QString& text, const QString& symbol) {
    CapsuleSpec c;
    c.symbol = symbol;
    c.symbolSize = 9;
    c.text = text;
    c.font = styleFont(TextStyle::Style::caption2, QFont::DemiBold);
    c.foreground = QColor(255, 255, 255, int(255 * 0.92));
    c.fill = QColor(0, 0, 0, int(255 * 0.42));
    return c;
}

// The text carries the same suffix as speakerPillText. The wider padding and spacing and the amber
// dot all enter capsuleSize.
CapsuleSpec speakerPill(const QString& name) {
    CapsuleSpec c;
    c.text = name + QStringLiteral(" — 発話中");
    c.font = styleFont(TextStyle::Style::caption2, QFont::DemiBold);
    c.foreground = Qt::white;
    c.fill = QColor(0, 0, 0, int(255 * 0.5));
    c.padH = 9;
    c.spacing = 5;
    c.dot = Brand::amber();
    return c;
}

// A camera thumbnail: a tile with the camera symbol and the track's name.
class CameraThumb : public QAbstractButton {
public:
    // The fixed height of 58 is the 40-point tile, a 4-point gap and a 14-point name line. The
    // tooltip carries the full name, which the label may shorten.
    CameraThumb(QString name, QWidget* parent) : QAbstractButton(parent), m_name(std::move(name)) {
        setCheckable(false);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(62, 40 + 4 + 14);
        setToolTip(m_name);
    }
    void setSelected(bool selected) {
        m_selected = selected;
        // The selection is also mirrored into a dynamic property, so it can be read without this
        // class.
        setProperty("selected", selected);
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(0, 0, 62, 40);
        QPainterPath path;
        path.addRoundedRect(tile, 7, 7);
        QLinearGradient g(tile.topLeft(), tile.bottomLeft());
        g.setColorAt(0, Brand::videoCanvasTop());
        g.setColorAt(1, Brand::videoCanvasBottom());
        p.fillPath(path, g);
        SymbolIcon::paint(p, QRectF(tile.center().x() - 6, tile.center().y() - 6, 12, 12),
                          QStringLiteral("video.fill"),
                          Brand::withOpacity(Brand::leaf(), m_selected ? 0.95 : 0.5));
        // A selected tile gets a 2-point leaf border. The rectangle is inset by half the line and
        // the radius shrunk by the same amount, so the stroke stays inside the 7-point rounded
        // tile.
        const double line = m_selected ? 2 : 1;
        p.setPen(QPen(m_selected ? Brand::leaf() : Brand::withOpacity(Brand::ink(), 0.15), line));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(tile.adjusted(line / 2, line / 2, -line / 2, -line / 2), 7 - line / 2,
                          7 - line / 2);
        QFont f = sizedFont(9 * 0.75, m_selected ? QFont::Bold : QFont::Normal);
        f.setPixelSize(9 + 2);
        p.setFont(f);
        p.setPen(m_selected ? Brand::leafBright() : Brand::withOpacity(Brand::ink(), 0.6));
        const QFontMetricsF fm(f);
        // The name is elided on the right to the tile's 62-point width, so a long track name never
        // spills past its tile.
        p.drawText(QRectF(0, 44, 62, 14), Qt::AlignHCenter | Qt::AlignVCenter,
                   fm.elidedText(m_name, Qt::ElideRight, 62));
    }

private:
    QString m_name;
    bool m_selected = false;
};

} // namespace

// The area offered to the picture: the design preview, the overlays, and the click on the box.
class EditVideoPreview::PreviewFrame : public QWidget {
public:
    // The frame only sizes and positions the picture. The owner holds the document and lays out
    // the children.
    explicit PreviewFrame(EditVideoPreview* owner) : QWidget(owner), m_owner(owner) {}

    // The picture box is the largest rectangle of the project's export aspect that fits the frame,
    // centred in it. Without a document it falls back to landscape.
    QRectF boxRect() const {
        const QSizeF size = DesignCompositeView::fittedSize(
            QSizeF(this->size()), m_owner->m_document ? m_owner->m_document->project().videoExport.aspect
                                                      : VideoExportOptions::Aspect::landscape);
        return QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                      size.height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // Every frame resize re-fits the design view and the overlay. rebuildLayout returns before
        // touching the panel while the mode is unchanged.
        m_owner->rebuildLayout();
    }
    // A click counts only when both press and release fall inside the box, so a press that starts
    // outside, or that is dragged out, opens nothing.
    void mousePressEvent(QMouseEvent* event) override { m_pressed = inBox(event->position()); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_pressed && inBox(event->position())) {
            m_owner->openDesign();
        }
        m_pressed = false;
    }

private:
    // The test uses the same 14-point rounded shape, so clicks in the box's corners outside the
    // curve are ignored.
    bool inBox(QPointF pos) const {
        QPainterPath path;
        path.addRoundedRect(boxRect(), 14, 14);
        return path.contains(pos);
    }
    EditVideoPreview* m_owner;
    bool m_pressed = false;
};

// The badges over the picture; lets every click through.
class EditVideoPreview::Overlay : public QWidget {
public:
    // Mouse events pass through to the frame underneath, whose release handler opens the design.
    explicit Overlay(EditVideoPreview* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The camera badge appears only when cameraBadgeText is not empty, which needs at least
        // two video tracks. The design badge at the bottom is always painted.
        const QString camera = m_owner->cameraBadgeText();
        if (!camera.isEmpty()) {
            const CapsuleSpec c = overlayBadge(camera, QStringLiteral("video.fill"));
            paintCapsule(p, cameraBadgeRect(), c);
        }
        const BottomRow row = bottomRow();
        paintCapsule(p, row.design, row.designSpec);
        if (row.pillSpec) {
            paintCapsule(p, row.pill, *row.pillSpec);
        }
    }

public:
    // The rectangles are in overlay coordinates. The specs are returned with them so painting
    // reuses exactly what was measured.
    struct BottomRow {
        QRectF design; // "タップでデザイン"
        QRectF pill;   // the speaker pill, empty without a speaker
        CapsuleSpec designSpec;
        std::optional<CapsuleSpec> pillSpec;
    };

    // The design badge sits at the bottom right and the speaker pill at the bottom left, with
    // their bottoms aligned. The pill is capped to the width left after the design badge and a
    // 6-point gap, but never below 40. For example, with an area 300 wide and a badge 110 wide,
    // the pill may be at most 184; with an area 100 wide the cap is 40, even if that overlaps.
    BottomRow bottomRow() const {
        const QRectF area = QRectF(rect()).adjusted(9, 9, -9, -9);
        BottomRow row;
        row.designSpec = overlayBadge(QStringLiteral("タップでデザイン"), QStringLiteral("wand.and.stars"));
        const QSizeF ds = capsuleSize(row.designSpec);
        QSizeF ps;
        if (m_owner->m_state.currentSpeaker) {
            row.pillSpec = speakerPill(*m_owner->m_state.currentSpeaker);
            ps = capsuleSize(*row.pillSpec);
            ps.setWidth(std::min(ps.width(), std::max(area.width() - ds.width() - 6, 40.0)));
        }
        // The row's height is the taller of the two capsules, and its bottom edge is chosen by
        // bottomRowBottom.
        const double bottom = bottomRowBottom(area, std::max(ds.height(), ps.height()));
        row.design = QRectF(area.right() - ds.width(), bottom - ds.height(), ds.width(), ds.height());
        if (row.pillSpec) {
            row.pill = QRectF(area.left(), bottom - ps.height(), ps.width(), ps.height());
        }
        return row;
    }

    // The camera badge: top right, or just below a topic title it would touch.
    QRectF cameraBadgeRect() const {
        const QRectF area = QRectF(rect()).adjusted(9, 9, -9, -9);
        const QSizeF s = capsuleSize(overlayBadge(m_owner->cameraBadgeText(), QStringLiteral("video.fill")));
        QRectF badge(area.right() - s.width(), area.top(), s.width(), s.height());
        const QRectF title = boxOf(m_owner->m_design->topicView());
        if (!title.isEmpty() && title.adjusted(-4, -4, 4, 4).intersects(badge) &&
            title.bottom() + 4 + s.height() <= area.bottom()) {
            badge.moveTop(title.bottom() + 4);
        }
        return badge;
    }

private:
    // The box of a caption view's caption in this overlay; empty without one.
    QRectF boxOf(const AnimatedCaptionView* caption) const {
        if (!caption || !caption->isVisible()) {
            return QRectF();
        }
        const QRectF inCaption = caption->captionRect();
        if (inCaption.isEmpty()) {
            return QRectF();
        }
        return QRectF(mapFromGlobal(caption->mapToGlobal(inCaption.topLeft())), inCaption.size());
    }

    // The bottom edge of the row of the speaker pill and "タップでデザイン": the foot of the picture, or,
    // when the caption lies there, just above the caption so that the badges never hide its words (in a
    // narrow pane the caption fills the picture's lower part). When there is no room above the caption
    // the row stays at the foot.
    double bottomRowBottom(const QRectF& area, double rowHeight) const {
        const QRectF r = boxOf(m_owner->m_design->captionView());
        // The caption leaves the row alone when it ends above the row's band (its bottom is higher
        // than the area's bottom minus the row height) or when it starts below the area.
        if (r.isEmpty() || r.bottom() < area.bottom() - rowHeight || r.top() > area.bottom()) {
            return area.bottom(); // the caption is clear of the row
        }
        const double lifted = r.top() - 4;
        const double topRow =
            m_owner->cameraBadgeText().isEmpty() ? area.top() : cameraBadgeRect().bottom() + 6;
        // The lifted row must clear the top row: the area's top, or 6 below the camera badge when
        // one is shown. For example, with an area from 9 to 209, a row 22 high and a caption from
        // 150 to 200, lifted is 146, and 146 − 22 = 124 ≥ 9, so the row ends at 146.
        return lifted - rowHeight >= topRow ? lifted : area.bottom();
    }

private:
    EditVideoPreview* m_owner;
};

// The design view is created before the overlay, so the overlay is stacked above it; rebuildLayout
// raises it again on every call. Each source that is given is connected to refresh, so any
// project, package, block or time change redraws the preview.
EditVideoPreview::EditVideoPreview(CorvaleDocument* document, PlaybackEngine* player, PlaybackClock* clock,
                                   QUndoStack* undoManager, std::function<void()> onOpenDesign, bool compact,
                                   QWidget* parent)
    : QWidget(parent), m_document(document), m_player(player), m_clock(clock), m_undoManager(undoManager),
      m_onOpenDesign(std::move(onOpenDesign)), m_compact(compact) {
    m_frame = new PreviewFrame(this);
    m_design = new DesignCompositeView(m_frame);
    m_overlay = new Overlay(this, m_frame);
    m_frame->setMinimumSize(120, 68);

    if (document) {
        connect(document, &CorvaleDocument::projectChanged, this, &EditVideoPreview::refresh);
        connect(document, &CorvaleDocument::packagePathChanged, this, &EditVideoPreview::refresh);
    }
    if (player) {
        connect(player, &PlaybackEngine::currentBlockIDChanged, this, &EditVideoPreview::refresh);
    }
    if (clock) {
        connect(clock, &PlaybackClock::sourceTimeChanged, this, &EditVideoPreview::refresh);
    }

    // The outer layout must exist before rebuildLayout, which returns without doing anything while
    // the widget has no layout.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    rebuildLayout();
    refresh();
}

EditVideoPreview::~EditVideoPreview() = default;

// Empty when no camera badge is shown. Otherwise the overlay's rectangle is moved into this
// widget's coordinates and widened to whole pixels.
QRect EditVideoPreview::cameraBadgeRect() const {
    if (cameraBadgeText().isEmpty()) {
        return QRect();
    }
    return m_overlay->cameraBadgeRect().translated(m_overlay->mapTo(this, QPoint(0, 0))).toAlignedRect();
}

// The pill's rectangle is empty when there is no speaker, and then only the design badge is
// reported.
QRect EditVideoPreview::bottomBadgeRow() const {
    const Overlay::BottomRow row = m_overlay->bottomRow();
    const QRectF both = row.pill.isEmpty() ? row.design : row.design.united(row.pill);
    return both.translated(m_overlay->mapTo(this, QPoint(0, 0))).toAlignedRect();
}

// Setting the mode by hand stops following the window. watchWindow then sees no target and removes
// the filter from any watched window.
void EditVideoPreview::setCompact(bool compact) {
    m_followWindow = false;
    watchWindow();
    applyCompact(compact);
}

void EditVideoPreview::followWindowWidth() {
    m_followWindow = true;
    watchWindow();
}

// Moves the event filter when the target window changes, so at most one window is watched at a
// time, and then applies the width rule at once. The pane is compact only when the window is
// strictly narrower than compactWindowWidth.
void EditVideoPreview::watchWindow() {
    QWidget* target = m_followWindow ? window() : nullptr;
    if (m_watchedWindow != target) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = target;
        if (target) {
            target->installEventFilter(this);
        }
    }
    if (target) {
        applyCompact(target->width() < compactWindowWidth);
    }
}

bool EditVideoPreview::event(QEvent* event) {
    // The base handler runs first, so after a reparent window() already returns the new top-level
    // widget when watchWindow asks for it.
    const bool handled = QWidget::event(event);
    // Moved into another window (the editor places the pane after making it): follow that one.
    if (m_followWindow && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        watchWindow();
    }
    return handled;
}

// Resizes are only observed and never consumed; the event still goes on to the window through the
// base filter.
bool EditVideoPreview::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        applyCompact(m_watchedWindow->width() < compactWindowWidth);
    }
    return QWidget::eventFilter(watched, event);
}

// Does nothing when the mode is unchanged, so repeated resizes on one side of the threshold cost
// nothing. A change rebuilds the panel and then refreshes its new labels and thumbnails.
void EditVideoPreview::applyCompact(bool compact) {
    if (m_compact != compact) {
        m_compact = compact;
        m_thumbCount = -1;
        rebuildLayout();
        refresh();
    }
}

// Negative indices are clamped to 0; the index is handed unchanged to the state derivation on
// refresh.
void EditVideoPreview::setSelectedIndex(int index) {
    m_selectedIndex = std::max(index, 0);
    refresh();
}

SyncedVideoView* EditVideoPreview::cameraView() const {
    return m_camera;
}

// The picture box in this widget's coordinates, rounded to whole pixels.
QRect EditVideoPreview::pictureBox() const {
    return m_frame->boxRect().translated(m_frame->mapTo(this, QPoint(0, 0))).toRect();
}

QList<QWidget*> EditVideoPreview::thumbnails() const {
    return m_thumbs;
}

// The badge shows the 1-based camera number: index 0 reads "カメラ 1". With fewer than two tracks it
// is empty, which hides the camera badge.
QString EditVideoPreview::cameraBadgeText() const {
    if (!m_document || m_document->project().videoTracks.size() < 2) {
        return {};
    }
    return QStringLiteral("カメラ ") + QString::number(m_selectedIndex + 1);
}

QString EditVideoPreview::speakerPillText() const {
    return m_state.currentSpeaker ? *m_state.currentSpeaker + QStringLiteral(" — 発話中") : QString();
}

// Empty without a current video track. Otherwise it joins the same name and offset text that the
// footer labels show separately.
QString EditVideoPreview::footerText() const {
    if (!m_state.video) {
        return {};
    }
    return m_state.video->name + " " + EditPreviewState::offsetText(m_state.video->offset);
}

// Runs the callback given at construction first and then emits the signal. Both the frame click
// and the footer button come here.
void EditVideoPreview::openDesign() {
    if (m_onOpenDesign) {
        m_onOpenDesign();
    }
    emit designRequested();
}

void EditVideoPreview::rebuildLayout() {
    auto* outer = static_cast<QVBoxLayout*>(layout());
    if (!outer) {
        return;
    }
    // Geometry of the picture inside its frame.
    m_design->setGeometry(m_frame->rect());
    m_overlay->setGeometry(m_frame->boxRect().toRect());
    m_overlay->raise();
    // The panel is rebuilt only when its recorded mode differs from the wanted one.
    if (m_panel && m_panel->property("compact").toBool() == m_compact) {
        return;
    }
    // (Re)build the surrounding layout for the chosen mode.
    if (m_panel) {
        // The frame is reparented to this widget before the panel is deleted, so it survives along
        // with the design view and the overlay inside it. Every pointer into the old panel is
        // cleared, because those widgets, the thumbnails included, die with the panel.
        m_frame->setParent(this);
        delete m_panel;
        m_panel = nullptr;
        m_header = nullptr;
        m_footer = nullptr;
        m_designButton = nullptr;
        m_aspectBadge = nullptr;
        m_footerName = nullptr;
        m_footerOffset = nullptr;
        m_thumbScroll = nullptr;
        m_thumbRow = nullptr;
        m_thumbs.clear();
    }
    QVBoxLayout* column = nullptr;
    // The compact mode uses a plain widget with tight margins, and has no header or footer. The
    // wide mode wraps everything in a glass panel with a header row above the picture and a footer
    // below.
    if (m_compact) {
        m_panel = new QWidget(this);
        column = new QVBoxLayout(m_panel);
        column->setContentsMargins(8, 6, 8, 6);
        column->setSpacing(6);
        outer->setContentsMargins(0, 0, 0, 0);
    } else {
        m_panel = new ForestGlassPanel(18, 0.13, this);
        column = new QVBoxLayout(m_panel);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(10);
        outer->setContentsMargins(10, 10, 10, 10);

        m_header = new QWidget(m_panel);
        auto* row = new QHBoxLayout(m_header);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* film = new QLabel(m_header);
        LookFollow::symbol(film, QStringLiteral("film"), 14, [] { return Brand::leaf(); });
        auto* title = new QLabel(QStringLiteral("ビデオプレビュー"), m_header);
        title->setFont(styleFont(TextStyle::Style::subheadline, QFont::DemiBold));
        LookFollow::textColour(title, [] { return Brand::ink(); });
        // The badge reads the document's aspect when it is measured and painted, so refresh only
        // needs updateGeometry and update to show a new aspect.
        m_aspectBadge = new Capsule(
            [this] {
                const auto badge =
                    EditPreviewState::aspectBadge(m_document ? m_document->project().videoExport.aspect
                                                             : VideoExportOptions::Aspect::landscape);
                CapsuleSpec c;
                c.symbol = badge.symbol;
                c.symbolSize = 10;
                c.text = badge.ratio + QStringLiteral(" · ") + badge.name;
                c.font = styleFont(TextStyle::Style::caption2, QFont::Bold);
                c.foreground = Brand::canvasBottom();
                QLinearGradient g(0, 0, 0, 20);
                g.setColorAt(0, Brand::leafBright());
                g.setColorAt(1, Brand::leaf());
                c.fill = g;
                c.spacing = 5;
                return c;
            },
            m_header);
        m_aspectBadge->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(film);
        row->addWidget(title);
        row->addStretch(1);
        row->addWidget(m_aspectBadge);
        column->addWidget(m_header);
    }
    // The frame takes stretch 1, so it gets all the height that the header, the strip and the
    // footer leave.
    column->addWidget(m_frame, 1);

    m_thumbScroll = new QScrollArea(m_panel);
    m_thumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_thumbScroll->setFrameShape(QFrame::NoFrame);
    m_thumbScroll->setWidgetResizable(true);
    // 62 is the thumbnail's fixed height of 58 plus the row's top and bottom margins of 2 each.
    m_thumbScroll->setFixedHeight(58 + 4);
    // The strip lies on the panel: nothing of the scroll area is filled.
    QPalette clear = m_thumbScroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    m_thumbScroll->setPalette(clear);
    m_thumbScroll->setAutoFillBackground(false);
    m_thumbScroll->viewport()->setPalette(clear);
    m_thumbScroll->viewport()->setAutoFillBackground(false);
    m_thumbRow = new QWidget(m_thumbScroll);
    m_thumbRow->setPalette(clear);
    m_thumbRow->setAutoFillBackground(false);
    auto* thumbRow = new QHBoxLayout(m_thumbRow);
    thumbRow->setContentsMargins(0, 2, 0, 2);
    thumbRow->setSpacing(8);
    m_thumbScroll->setWidget(m_thumbRow);
    column->addWidget(m_thumbScroll);
    // -1 matches no track count, so the next rebuildThumbnails fills the new, empty row.
    m_thumbCount = -1;

    if (!m_compact) {
        m_footer = new QWidget(m_panel);
        auto* row = new QHBoxLayout(m_footer);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        m_footerName = new QLabel(m_footer);
        m_footerName->setFont(styleFont(TextStyle::Style::caption2, QFont::Normal));
        LookFollow::textColour(m_footerName, [] { return Brand::withOpacity(Brand::ink(), 0.55); });
        m_footerOffset = new QLabel(m_footer);
        // Digits of equal width, so the offset does not jitter as it changes.
        const QFont caption2 = styleFont(TextStyle::Style::caption2, QFont::Normal);
        // The fixed-pitch system font takes caption2's size in whichever unit caption2 was given;
        // pixelSize is -1 when the size was set in points.
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (caption2.pixelSize() > 0) {
            mono.setPixelSize(caption2.pixelSize());
        } else {
            mono.setPointSizeF(caption2.pointSizeF());
        }
        m_footerOffset->setFont(mono);
        LookFollow::textColour(m_footerOffset, [] { return Brand::withOpacity(Brand::ink(), 0.4); });
        auto* button = new Capsule(
            [] {
                CapsuleSpec c;
                c.symbol = QStringLiteral("wand.and.stars");
                c.symbolSize = 9;
                c.text = QStringLiteral("デザイン");
                c.font = styleFont(TextStyle::Style::caption2, QFont::DemiBold);
                c.foreground = Brand::leafBright();
                c.fill = Brand::withOpacity(Brand::ink(), 0.06);
                c.stroke = Brand::withOpacity(Brand::ink(), 0.12);
                return c;
            },
            m_footer);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QAbstractButton::clicked, this, &EditVideoPreview::openDesign);
        m_designButton = button;
        row->addWidget(m_footerName);
        row->addWidget(m_footerOffset);
        row->addStretch(1);
        row->addWidget(button);
        column->addWidget(m_footer);
    } else {
        m_footerName = nullptr;
        m_footerOffset = nullptr;
    }
    // Records the mode this panel was built for; the early return above compares against it.
    m_panel->setProperty("compact", m_compact);
    outer->addWidget(m_panel);
    // Reparenting a widget hides it, so the frame is shown again once it sits in the new panel.
    m_frame->show();
}

// Thumbnails are built even with fewer than two tracks; only the strip is hidden. The row is
// rebuilt only when the track count or the list of names differs from what was last built, and the
// names are stored on the row for that comparison. Each thumbnail's click selects its own captured
// index. The selection marks are reapplied on every call, so a changed index shows without a
// rebuild.
void EditVideoPreview::rebuildThumbnails() {
    const QList<VideoTrack> tracks = m_document ? m_document->project().videoTracks : QList<VideoTrack>();
    const bool show = tracks.size() >= 2;
    if (m_thumbScroll) {
        m_thumbScroll->setVisible(show);
    }
    QStringList names;
    for (const VideoTrack& t : tracks) {
        names.append(t.name);
    }
    if (m_thumbRow &&
        (m_thumbCount != tracks.size() || m_thumbRow->property("names").toStringList() != names)) {
        qDeleteAll(m_thumbs);
        m_thumbs.clear();
        auto* row = static_cast<QHBoxLayout*>(m_thumbRow->layout());
        // Removes every layout item, the trailing stretch included; the thumbnail widgets were
        // already deleted above.
        while (row->count() > 0) {
            delete row->takeAt(0);
        }
        for (int i = 0; i < tracks.size(); ++i) {
            auto* thumb = new CameraThumb(tracks[i].name, m_thumbRow);
            connect(thumb, &QAbstractButton::clicked, this, [this, i] { setSelectedIndex(i); });
            row->addWidget(thumb);
            m_thumbs.append(thumb);
        }
        row->addStretch(1);
        m_thumbRow->setProperty("names", names);
        m_thumbCount = int(tracks.size());
    }
    for (int i = 0; i < m_thumbs.size(); ++i) {
        static_cast<CameraThumb*>(m_thumbs[i])->setSelected(i == m_selectedIndex);
    }
}

// While the track id stays the same, both being none included, the existing view only receives the
// current package path and track. A different id hands the composite a new factory. m_hasCamera
// makes the first call always install a factory, whatever m_cameraID starts as.
void EditVideoPreview::updateCamera() {
    const std::optional<QUuid> id = m_state.video ? std::optional(m_state.video->id) : std::nullopt;
    const std::optional<QString> path = m_document && !m_document->packagePath().isEmpty()
                                            ? std::optional(m_document->packagePath())
                                            : std::nullopt;
    if (m_hasCamera && id == m_cameraID) {
        if (m_camera) {
            m_camera->setDocumentPath(path);
            m_camera->setVideo(m_state.video);
        }
        return;
    }
    m_hasCamera = true;
    m_cameraID = id;
    const std::optional<VideoTrack> video = m_state.video;
    QPointer<EditVideoPreview> self(this);
    // The factory holds a guarded pointer, so it returns nothing once the preview is gone. Without
    // a track it builds a placeholder and clears m_camera; otherwise it builds a synced video
    // view, passing on the fill flag it is called with. Both let clicks through to the frame.
    m_design->setVideoContent([self, video, path](bool fill) -> QWidget* {
        if (!self) {
            return nullptr;
        }
        if (!video) {
            auto* placeholder = new QWidget;
            auto* column = new QVBoxLayout(placeholder);
            column->setSpacing(8);
            column->addStretch(1);
            auto* icon = new QLabel(placeholder);
            LookFollow::symbol(icon, QStringLiteral("video.slash"), 30,
                               [] { return Brand::withOpacity(Brand::leaf(), 0.6); });
            icon->setAlignment(Qt::AlignCenter);
            auto* text = new QLabel(QStringLiteral("映像なし"), placeholder);
            text->setFont(styleFont(TextStyle::Style::caption2, QFont::Normal));
            LookFollow::textColour(text, [] { return Brand::withOpacity(Brand::ink(), 0.5); });
            text->setAlignment(Qt::AlignCenter);
            column->addWidget(icon);
            column->addWidget(text);
            column->addStretch(1);
            placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
            self->m_camera = nullptr;
            return placeholder;
        }
        auto* view = new SyncedVideoView(self->m_document, self->m_player, self->m_clock, path, video, fill);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        self->m_camera = view;
        return view;
    });
}

void EditVideoPreview::refresh() {
    // Without a document there is nothing to derive, so the preview keeps whatever it last showed.
    if (!m_document) {
        return;
    }
    const CorvaleProject& project = m_document->project();
    const QUuid played = m_player ? m_player->currentBlockID() : QUuid();
    const double t = m_clock ? m_clock->sourceTime().seconds() : 0.0;
    // The state depends on the project, the block being played, the clock's source time and the
    // chosen camera. Everything below reads from it, so it is derived first.
    m_state = EditPreviewState::derive(project, played, t, m_selectedIndex);

    const VideoDesign& design = project.videoDesign;
    // Image names are resolved through the document, so the composite receives paths rather than
    // names.
    auto designPath = [this](const std::optional<QString>& name) {
        return m_document->designImagePath(name);
    };
    DesignCompositeView::Inputs in;
    in.aspect = project.videoExport.aspect;
    in.design = design;
    in.backgroundPath = designPath(design.backgroundImageName);
    in.framePath = designPath(design.frameImageName);
    in.telopBandPath = designPath(design.telop.bandImageName);
    in.topicBandPath = designPath(design.topicTitle.style.bandImageName);
    for (const TimedWord& w : m_state.karaokeWords) {
        in.karaokeWords.append(KaraokeWordInput{w.text, w.start, w.end});
    }
    in.karaokeTime = m_state.karaokeTime;
    in.telopText = m_state.currentTelopText;
    in.topicTitleText = m_state.currentTopicTitle;
    in.videoCrop = m_state.videoCrop;
    for (const OverlayItem& item : design.foregroundItems) {
        DesignCompositeView::ForegroundEntry e;
        e.id = item.id;
        e.path = designPath(item.imageName);
        e.placement = item.placement;
        e.opacity = item.opacity;
        e.rotation = item.rotation;
        in.foregroundItems.append(e);
    }
    m_design->setInputs(in);
    // Camera and thumbnails follow the newly derived state; the thumbnail marks use the same
    // selected index that the state was derived with.
    updateCamera();
    rebuildThumbnails();
    // The footer labels exist only in the wide mode; the name and the offset labels are created
    // and cleared together, so checking one covers both.
    if (m_footerName) {
        m_footerName->setText(m_state.video ? m_state.video->name : QString());
        m_footerOffset->setText(m_state.video ? EditPreviewState::offsetText(m_state.video->offset)
                                              : QString());
    }
    if (m_aspectBadge) {
        m_aspectBadge->updateGeometry();
        m_aspectBadge->update();
    }
    // The picture box moves when the aspect or the frame changes, so the overlay is re-fitted and
    // repainted to place its badges against the new caption and title.
    m_overlay->setGeometry(m_frame->boxRect().toRect());
    m_overlay->update();
}
