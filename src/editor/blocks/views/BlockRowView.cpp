/*
 * Draws one row of a transcript block list and handles pointer input on it: a speech row with
 * optional camera box, header chips, wrapped text and waveform strip, or a compact silence or
 * sound row with drag handles at both ends. The static geometryFor computes every rectangle and
 * the row height from Inputs and a width, so heightFor can size rows without a widget, while
 * rowGeometry caches the same result for a live row. setInputs stores new inputs, skips identical
 * ones, then invalidates the cached geometry and picture and repositions the child buttons and
 * strip. paintEvent renders the row once into a pixmap and copies it until inputs, size, device
 * pixel ratio or brand colours change. Handle drags shift start or end offsets shown live and
 * report the result through onTrim on release; other actions go to the m_callbacks entries, each
 * called only when set.
 */
#include "editor/blocks/views/BlockRowView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"
#include "editor/blocks/BlockRowDetails.h"
#include "editor/blocks/BudouX.h"
#include "editor/blocks/TextUnits.h"
#include "editor/blocks/views/BlockViewStyle.h"
#include "editor/blocks/views/BlockWaveformStrip.h"

#include <QCache>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <array>
#include <cmath>

namespace {

// Pixel constants shared by geometryFor and the paint methods; speechMargin insets a speech row on
// every side, so its height gains 2 * speechMargin.
constexpr int speechMargin = 12;
constexpr int headerHeight = 20;
constexpr int headerGap = 5;
constexpr int lineSpacing = 4;
constexpr int stripWidth = 200;
constexpr int stripMinHeight = 44;
constexpr int cameraWidth = 46;
constexpr int cameraHeight = 52;
constexpr int buttonSize = 22;
// Fixed heights of silence (40) and sound (42) rows; geometryFor returns these whatever the width.
constexpr int silenceHeight = 6 + 28 + 6;
constexpr int soundHeight = 7 + 28 + 7;

// Both measuring in geometryFor and drawing in paintSpeech use this font, so measured line counts
// match the drawn lines.
QFont textFont() {
    return BlockViewStyle::font(TextStyle::Style::footnote);
}

// The lines of `text` at `width`: broken only between phrases (BudouX for Japanese, spaces otherwise), a
// phrase longer than a line by characters, and at the text's own line breaks. Laid out here rather than
// through joiner characters in the text, which some faces draw as visible gaps.
QStringList breakLines(const QString& text, const QFont& font, qreal width) {
    // Each '\n' paragraph yields at least one line, because the current line is appended after its
    // pieces even when empty: "a\n\nb" gives three lines.
    const QFontMetricsF fm(font);
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QStringList pieces;
        if (BudouX::containsCJK(paragraph)) {
            pieces = BudouX::segment(paragraph);
        } else {
            // A space stays on the end of the piece before it, so "ab cd" becomes "ab " and "cd",
            // and a trailing space counts toward that line's width.
            qsizetype from = 0;
            for (qsizetype i = 0; i < paragraph.size(); ++i) {
                if (paragraph[i] == QLatin1Char(' ')) {
                    pieces << paragraph.mid(from, i + 1 - from);
                    from = i + 1;
                }
            }
            if (from < paragraph.size()) {
                pieces << paragraph.mid(from);
            }
        }
        QString line;
        qreal lineWidth = 0;
        for (const QString& piece : pieces) {
            const qreal w = fm.horizontalAdvance(piece);
            // The 0.5 tolerance absorbs rounding, since callers pass an integer column width.
            if (lineWidth + w <= width + 0.5) {
                line += piece;
                lineWidth += w;
                continue;
            }
            // A piece moves to a fresh line only when it fits there whole. For example, at width
            // 100 with 60 used, a 50-wide piece starts a new line, but a 150-wide piece is split
            // by grapheme, filling the current line first.
            if (!line.isEmpty() && w <= width + 0.5) {
                lines << line;
                line = piece;
                lineWidth = w;
                continue;
            }
            // Splitting by grapheme keeps combining sequences whole; a single grapheme wider than
            // the width still gets a line to itself, because a break happens only when the line is
            // non-empty.
            for (QStringView g : TextUnits::graphemes(piece)) {
                const qreal gw = fm.horizontalAdvance(g.toString());
                if (lineWidth + gw > width + 0.5 && !line.isEmpty()) {
                    lines << line;
                    line.clear();
                    lineWidth = 0;
                }
                line += g;
                lineWidth += gw;
            }
        }
        lines << line;
    }
    return lines;
}

// The lines of a text at a width, kept between rows and paints: a row measured for the list and drawn
// later, or recycled for another block and back, breaks its text once.
const QStringList& cachedLines(const QString& text, int width) {
    // Shared by all rows and limited to 4000 entries; QCache owns the lists and may evict them on
    // later inserts, so callers use the returned reference at once or copy it.
    static QCache<QString, QStringList> cache(4000);
    static QString fontKey;
    const QFont font = textFont();
    // Every entry was measured with the font current when it was stored, so a change of font key
    // discards them all.
    if (font.key() != fontKey) {
        fontKey = font.key();
        cache.clear();
    }
    // The key joins width and text, e.g. "320|hello", so the same text at two widths is cached
    // twice.
    const QString key = QString::number(width) + QLatin1Char('|') + text;
    if (const QStringList* found = cache.object(key)) {
        return *found;
    }
    auto* lines = new QStringList(breakLines(text, font, width));
    cache.insert(key, lines);
    return *lines;
}

qreal linesHeight(int count, const QFont& font) {
    const qreal h = QFontMetricsF(font).height();
    // Zero lines still reserves one line's height. Three lines of height 16 give 3 * 16 + 2 * 4 =
    // 56.
    return count <= 0 ? h : count * h + (count - 1) * lineSpacing;
}

// A chip: optional symbol and text on a capsule of `colour`.
qreal chipWidth(const QString& text, bool hasSymbol, const QFont& font) {
    // 7 px of padding on each side, plus 14 when a symbol is present (a 10 px symbol and a 4 px
    // gap); paintChip lays out the same offsets.
    return QFontMetricsF(font).horizontalAdvance(text) + (hasSymbol ? 14 : 0) + 14;
}

// The symbol is drawn only when non-empty, and the text fills the rest of the capsule. fill and
// stroke are passed unchanged to paintCapsule.
void paintChip(QPainter& p, const QRectF& rect, const QString& symbol, const QString& text,
               const QColor& colour, const QFont& font, double fill, double stroke,
               const QColor& textColour) {
    BlockViewStyle::paintCapsule(p, rect, colour, fill, stroke);
    qreal x = rect.left() + 7;
    if (!symbol.isEmpty()) {
        BlockViewStyle::paintSymbol(p, QRectF(x, rect.center().y() - 5, 10, 10), symbol, textColour);
        x += 14;
    }
    p.setFont(font);
    p.setPen(textColour);
    p.drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text);
}

} // namespace

// Rectangles in widget coordinates. An empty rectangle means the element is absent: handles on
// speech rows, camera and strip on rows without focus options or audio, gains on sound rows.
struct BlockRowView::Geometry {
    int height = 0;
    QRectF camera;
    QRectF column;
    QRectF text;
    QRectF strip;
    QRectF gains;
    QRectF trash;
    QRectF leadingHandle;
    QRectF trailingHandle;
};

// Child widgets are created once and reused as setInputs changes the block. Mouse tracking lets
// mouseMoveEvent see hover without a button held, which the resize cursor needs.
BlockRowView::BlockRowView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // NoFocus keeps the row's buttons from taking keyboard focus when clicked.
    auto makeButton = [this](const QString& name) {
        auto* button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setObjectName(name);
        button->setIconSize(QSize(15, 15));
        button->setFixedSize(buttonSize, buttonSize);
        button->setFocusPolicy(Qt::NoFocus);
        return button;
    };
    m_trash = makeButton(QStringLiteral("trashButton"));
    m_gains = makeButton(QStringLiteral("channelGainsButton"));
    m_gains->setToolTip(QStringLiteral("このブロックだけチャンネルをミュート/音量調整"));
    m_gains->setAccessibleName(QStringLiteral("このブロックのチャンネル音量を調整"));
    m_camera = new QToolButton(this);
    m_camera->setObjectName(QStringLiteral("cameraButton"));
    m_camera->setFixedSize(cameraWidth, cameraHeight);
    m_camera->setFocusPolicy(Qt::NoFocus);
    m_camera->setAutoRaise(true);
    m_strip = new BlockWaveformStrip(this);
    m_strip->setObjectName(QStringLiteral("blockTrim"));

    // Every forwarder checks that its callback is set, so a row without callbacks ignores clicks.
    connect(m_trash, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onToggleDelete) {
            m_callbacks.onToggleDelete();
        }
    });
    connect(m_gains, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onChannelGains) {
            // The button's global rectangle lets the receiver anchor whatever it shows to the
            // button.
            m_callbacks.onChannelGains(QRect(m_gains->mapToGlobal(QPoint(0, 0)), m_gains->size()));
        }
    });
    connect(m_camera, &QToolButton::clicked, this, [this] {
        // The menu is rebuilt on every click from the current focus options and pops up just below
        // the camera button.
        if (QMenu* menu = cameraMenu()) {
            menu->popup(m_camera->mapToGlobal(QPoint(0, m_camera->height())));
        }
    });
    // Trim requests from the strip pass through unchanged; either bound may be absent.
    m_strip->setOnTrim([this](std::optional<double> start, std::optional<double> end) {
        if (m_callbacks.onTrim) {
            m_callbacks.onTrim(start, end);
        }
    });
}

// Deleting the menus here also removes them from this widget's children before QWidget's
// destructor runs.
BlockRowView::~BlockRowView() {
    delete m_markerMenu;
    delete m_cameraMenu;
}

QString BlockRowView::displayText(const TranscriptBlock& block) {
    return BudouX::wrapped(block.text);
}

// Static, so rows can be measured without a widget. Trace for width 600 with focus options and
// audio: x = 12 + 46 + 12 = 70, right = 588, columnRight = 588 - 200 - 12 = 376, so the column is
// 306 wide. Two 16 px lines give text 36 and column 20 + 5 + 36 = 61; content is max(61, 44, 52) =
// 61, and the height is 61 + 24 = 85.
BlockRowView::Geometry BlockRowView::geometryFor(const Inputs& in, int width) {
    Geometry g;
    const TranscriptBlock& b = in.block;
    if (b.kind == BlockKind::speech) {
        qreal x = speechMargin;
        const qreal right = width - speechMargin;
        if (!in.focusOptions.isEmpty()) {
            g.camera = QRectF(x, speechMargin, cameraWidth, cameraHeight);
            x += cameraWidth + 12;
        }
        qreal columnRight = right;
        if (in.audioPath) {
            columnRight = right - stripWidth - 12;
        }
        // A 40 px minimum keeps the text measurable on very narrow rows, even if the column then
        // reaches into the strip or camera area.
        g.column = QRectF(x, speechMargin, std::max<qreal>(columnRight - x, 40), 0);
        // The width is cast to int here and in paintSpeech, so both hit the same cache key.
        const qreal textHeight =
            linesHeight(int(cachedLines(b.text, int(g.column.width())).size()), textFont());
        const qreal columnHeight = headerHeight + headerGap + textHeight;
        qreal content = columnHeight;
        if (in.audioPath) {
            content = std::max<qreal>(content, stripMinHeight);
        }
        if (!in.focusOptions.isEmpty()) {
            content = std::max<qreal>(content, cameraHeight);
        }
        g.column.setHeight(columnHeight);
        g.text = QRectF(x, speechMargin + headerHeight + headerGap, g.column.width(), textHeight);
        if (in.audioPath) {
            g.strip = QRectF(right - stripWidth, speechMargin, stripWidth, content);
        }
        // Trash sits at the right end of the header line, with gains 2 px to its left at the same
        // top.
        g.trash = QRectF(g.column.right() - buttonSize, speechMargin - 1, buttonSize, buttonSize);
        g.gains = QRectF(g.trash.left() - buttonSize - 2, g.trash.top(), buttonSize, buttonSize);
        // Rounding up keeps fractional text heights from being clipped.
        g.height = int(std::ceil(content)) + 2 * speechMargin;
        return g;
    }
    // Silence trace at height 40: handles are 6 wide from y 4 to 36, the trailing one at width -
    // 18, and trash at width - 18 - 10 - 22, vertically centred at y 9.
    const bool silence = b.kind == BlockKind::silence;
    const int margin = silence ? 12 : 10;
    g.height = silence ? silenceHeight : soundHeight;
    g.leadingHandle = QRectF(margin, 4, 6, g.height - 8);
    g.trailingHandle = QRectF(width - margin - 6, 4, 6, g.height - 8);
    g.trash = QRectF(g.trailingHandle.left() - (silence ? 10 : 8) - buttonSize, (g.height - buttonSize) / 2.0,
                     buttonSize, buttonSize);
    // Only silence rows get a gains rectangle; refreshButtons also hides the gains button on sound
    // rows.
    if (silence) {
        g.gains = QRectF(g.trash.left() - 10 - buttonSize, g.trash.top(), buttonSize, buttonSize);
    }
    return g;
}

// Cached until the width changes or setInputs or resizeEvent resets it; returns a copy. The cache
// is written from a const method.
BlockRowView::Geometry BlockRowView::rowGeometry() const {
    if (!m_geometry || m_geometryWidth != width()) {
        m_geometry = std::make_unique<Geometry>(geometryFor(m_inputs, width()));
        m_geometryWidth = width();
    }
    return *m_geometry;
}

int BlockRowView::heightFor(const Inputs& inputs, int width) {
    return geometryFor(inputs, width).height;
}

namespace {

// Whether two inputs show the same row.
bool sameRow(const BlockRowView::Inputs& a, const BlockRowView::Inputs& b) {
    return a.block == b.block && a.audioPath == b.audioPath && a.isCurrent == b.isCurrent &&
           a.isSelected == b.isSelected && a.clock == b.clock && a.markers == b.markers &&
           a.channelInfo == b.channelInfo && a.totalChannels == b.totalChannels &&
           a.isTranscribing == b.isTranscribing && a.focusLabel == b.focusLabel &&
           a.focusOptions == b.focusOptions && a.isTourAnchor == b.isTourAnchor && a.look == b.look;
}

} // namespace

void BlockRowView::setInputs(const Inputs& inputs) {
    // The first call always passes, since m_hasInputs starts false.
    if (m_hasInputs && sameRow(inputs, m_inputs)) {
        return; // nothing to draw again
    }
    m_hasInputs = true;
    // Computed before m_inputs is overwritten. Drag state is cleared only when the row now shows
    // another block, so an update of the same block keeps a drag in progress.
    const bool otherBlock = inputs.block.id != m_inputs.block.id;
    m_inputs = inputs;
    // Any changed field may alter layout or appearance, so both caches are dropped.
    m_geometry.reset();
    m_pictureValid = false;
    if (otherBlock) {
        m_pressedEdge.reset();
        m_dragging = false;
        m_dragStartOffset = 0;
        m_dragEndOffset = 0;
    }
    const bool speech = m_inputs.block.kind == BlockKind::speech;
    setAccessibleName(m_inputs.block.text);
    setProperty("selected", m_inputs.isSelected);
    if (speech && m_inputs.audioPath) {
        m_strip->setBlock(m_inputs.block, m_inputs.audioPath, m_inputs.clock, m_inputs.isCurrent);
        m_strip->show();
    } else {
        m_strip->hide();
    }
    // Only the tour-anchor row names its trash "blockTrash" (speech rows only) and its strip
    // "blockTrim"; every other row gets the generic names.
    m_trash->setObjectName(speech && m_inputs.isTourAnchor ? QStringLiteral("blockTrash")
                                                           : QStringLiteral("trashButton"));
    m_strip->setObjectName(m_inputs.isTourAnchor ? QStringLiteral("blockTrim") : QStringLiteral("strip"));
    // Buttons are refreshed before relayout, and relayoutChildren recomputes the geometry dropped
    // above.
    refreshButtons();
    relayoutChildren();
    update();
}

// The picture is not invalidated here; paintEvent redraws it when its pixel size no longer
// matches.
void BlockRowView::resizeEvent(QResizeEvent*) {
    m_geometry.reset();
    relayoutChildren();
}

// True only when per-block gains exist and at least one differs from exactly 1.0; an absent or
// empty list gives false.
bool BlockRowView::hasOwnGains() const {
    const auto& gains = m_inputs.block.channelGains;
    return gains && std::any_of(gains->begin(), gains->end(), [](double g) { return g != 1.0; });
}

// Icons are rendered at the device pixel ratio. Trash icon, colour and label follow isDeleted.
// Gains show unless the row is a sound row or there is no channel info, and the camera shows only
// on speech rows with focus options, matching where geometryFor places a camera rectangle.
void BlockRowView::refreshButtons() {
    const TranscriptBlock& b = m_inputs.block;
    const qreal dpr = devicePixelRatioF();
    const QString trashSymbol = BlockRowDetails::deleteSymbol(b.isDeleted);
    m_trash->setIcon(QIcon(BlockViewStyle::symbol(
        trashSymbol, 15, b.isDeleted ? Brand::leaf() : Brand::withOpacity(Brand::ink(), 0.5), dpr)));
    m_trash->setAccessibleName(b.isDeleted ? QStringLiteral("ブロックを復元")
                                           : QStringLiteral("ブロックを削除"));
    m_trash->setToolTip(m_trash->accessibleName());
    const bool gainsShown = b.kind != BlockKind::sound && !m_inputs.channelInfo.isEmpty();
    m_gains->setVisible(gainsShown);
    if (gainsShown) {
        const QColor colour = hasOwnGains() ? Brand::leafBright() : Brand::withOpacity(Brand::ink(), 0.5);
        m_gains->setIcon(
            QIcon(BlockViewStyle::symbol(QStringLiteral("slider.horizontal.3"), 15, colour, dpr)));
    }
    m_camera->setVisible(b.kind == BlockKind::speech && !m_inputs.focusOptions.isEmpty());
    m_camera->setAccessibleName(m_inputs.focusLabel.value_or(QStringLiteral("自動")));
}

// Gains moves even when hidden or its rectangle is empty. Camera and strip move only when they
// have a rectangle; otherwise refreshButtons or setInputs has hidden them.
void BlockRowView::relayoutChildren() {
    const Geometry g = rowGeometry();
    m_trash->move(g.trash.topLeft().toPoint());
    m_gains->move(g.gains.topLeft().toPoint());
    if (!g.camera.isEmpty()) {
        m_camera->move(g.camera.topLeft().toPoint());
    }
    if (!g.strip.isEmpty()) {
        m_strip->setGeometry(g.strip.toRect());
    }
}

// Const but rebuilds: the previous menu is deleted so only one exists. The check mark compares
// optionals, so an option with no id is checked when the block has no focus region.
QMenu* BlockRowView::cameraMenu() const {
    if (m_inputs.focusOptions.isEmpty()) {
        return nullptr;
    }
    delete m_cameraMenu;
    auto* menu = new QMenu(const_cast<BlockRowView*>(this));
    m_cameraMenu = menu;
    const std::optional<QUuid> current = m_inputs.block.focusRegionID;
    for (const auto& option : m_inputs.focusOptions) {
        const bool checked = option.id == current;
        QAction* action =
            menu->addAction(QIcon(BlockViewStyle::symbol(checked ? QStringLiteral("checkmark")
                                                                 : QStringLiteral("person.crop.rectangle"),
                                                         16, Brand::ink())),
                            option.name);
        const std::optional<QUuid> id = option.id;
        auto* self = const_cast<BlockRowView*>(this);
        // The lambda captures the id by value, not a reference into m_inputs, which may change
        // before the action fires.
        connect(action, &QAction::triggered, self, [self, id] {
            if (self->m_callbacks.onSetFocus) {
                self->m_callbacks.onSetFocus(id);
            }
        });
    }
    return menu;
}

// Both rectangles are empty on speech rows.
QRectF BlockRowView::handleRect(Edge edge) const {
    const Geometry g = rowGeometry();
    return edge == Edge::leading ? g.leadingHandle : g.trailingHandle;
}

// The stored duration is clamped at zero before drag offsets apply. Start 2.0, end 5.5 and a
// trailing drag of +0.8 give 4.3; a leading offset moves the start, so it is subtracted. Silence
// rows get an extra prefix.
QString BlockRowView::lengthText() const {
    const TranscriptBlock& b = m_inputs.block;
    const double d = std::max(b.end - b.start, 0.0) + m_dragEndOffset - m_dragStartOffset;
    const QString number = QString::asprintf("%.1f", d);
    return b.kind == BlockKind::silence ? QStringLiteral("無音 ") + number + QStringLiteral(" 秒")
                                        : number + QStringLiteral(" 秒");
}

// Shows the range with any in-progress drag offsets applied.
QString BlockRowView::rangeText() const {
    return BlockViewStyle::rowTimeRange(m_inputs.block.start + m_dragStartOffset,
                                        m_inputs.block.end + m_dragEndOffset);
}

// --- Painting --------------------------------------------------------------------------------------------

void BlockRowView::paintEvent(QPaintEvent*) {
    // The row is drawn once into a picture of its own and copied from there until what it shows changes:
    // scrolling and edits of other rows cost one copy, not the shapes and text again.
    const qreal dpr = devicePixelRatioF();
    // The pixmap is in device pixels; the device pixel ratio set below lets it draw at logical
    // size.
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // A fingerprint of three brand colours: if any differs from the last render, the picture is
    // redrawn.
    const std::array<QRgb, 3> look{Brand::ink().rgba(), Brand::panelFill().rgba(), Brand::leaf().rgba()};
    if (!m_pictureValid || m_picture.size() != pixels || m_picture.devicePixelRatio() != dpr ||
        m_pictureLook != look) {
        if (m_picture.size() != pixels) {
            // The pixmap is reallocated only on a size change. Otherwise it is cleared to
            // transparent, since the row is not opaque and its rounded corners leave uncovered
            // pixels.
            m_picture = QPixmap(pixels);
        }
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(Qt::transparent);
        QPainter p(&m_picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const Geometry g = rowGeometry();
        switch (m_inputs.block.kind) {
        case BlockKind::speech:
            paintSpeech(p, g);
            break;
        case BlockKind::silence:
            paintSilence(p, g);
            break;
        case BlockKind::sound:
            paintSound(p, g);
            break;
        }
        m_pictureValid = true;
        m_pictureLook = look;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, m_picture);
}

// Drags change offsets without changing inputs, so they invalidate the picture here instead of
// through setInputs.
void BlockRowView::redraw() {
    m_pictureValid = false;
    update();
}

// Must advance x exactly as paintSpeech does; a change to one needs the same change in the other.
// An out-of-range index returns an empty rectangle, which contains no point.
QRectF BlockRowView::markerChipRect(int index) const {
    // Laid out in the header line after the pill, the focus chip and the times (see paintSpeech).
    const Geometry g = rowGeometry();
    const TranscriptBlock& b = m_inputs.block;
    const QFont small = BlockViewStyle::chipFont(10);
    qreal x = g.column.left();
    if (b.speaker) {
        x += chipWidth(*b.speaker, true, small) + 6;
    }
    if (m_inputs.focusLabel) {
        x += chipWidth(*m_inputs.focusLabel, true, small) + 6;
    }
    x += QFontMetricsF(BlockViewStyle::monoDigits(10))
             .horizontalAdvance(BlockViewStyle::rowTimeRange(b.start, b.end)) +
         6;
    const QFont markerFont = BlockViewStyle::chipFont(10, QFont::DemiBold);
    for (int i = 0; i < m_inputs.markers.size(); ++i) {
        const qreal w = chipWidth(m_inputs.markers[i].label, true, markerFont);
        if (i == index) {
            return QRectF(x, g.column.top() + 1, w, headerHeight - 2);
        }
        x += w + 4;
    }
    return {};
}

// Opacity set for deleted rows applies to everything drawn afterwards; each render uses a fresh
// painter.
void BlockRowView::paintSpeech(QPainter& p, const Geometry& g) {
    const Inputs& in = m_inputs;
    const TranscriptBlock& b = in.block;
    if (b.isDeleted) {
        p.setOpacity(0.6);
    }
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPainterPath shape = StyleKit::continuousRoundedRect(frame, 12);
    // The shadow is drawn only for the current row, and never when it is deleted.
    if (in.isCurrent && !b.isDeleted) {
        StylePainter::paintShadow(p, shape, Brand::withOpacity(Brand::green(), 0.25), 14, QPointF(0, 6));
    }
    // Fill precedence is deleted, then current, then selected; the border below uses transcribing,
    // then current, then selected.
    QColor fill = Brand::panelFill();
    if (b.isDeleted) {
        fill = Brand::withOpacity(Brand::recLo(), 0.10);
    } else if (in.isCurrent) {
        fill = Brand::withOpacity(Brand::leaf(), 0.10);
    } else if (in.isSelected) {
        fill = Brand::withOpacity(Brand::ink(), 0.08);
    }
    p.fillPath(shape, fill);
    QColor border = Brand::withOpacity(Brand::ink(), 0.09);
    if (in.isTranscribing) {
        border = Brand::leaf();
    } else if (in.isCurrent) {
        border = Brand::withOpacity(Brand::leaf(), 0.5);
    } else if (in.isSelected) {
        border = Brand::withOpacity(Brand::ink(), 0.25);
    }
    const qreal borderWidth = in.isSelected || in.isCurrent || in.isTranscribing ? 1.5 : 1.0;
    p.setPen(QPen(border, borderWidth));
    p.setBrush(Qt::NoBrush);
    // The path is inset by the border width and the radius reduced by half of it, so the stroke
    // stays inside the frame.
    p.drawPath(
        StyleKit::continuousRoundedRect(StyleKit::strokeInset(frame, borderWidth), 12 - borderWidth / 2));

    // Camera box.
    if (!g.camera.isEmpty()) {
        // Inside the 52 px box, the symbol sits at top + 6, the elided label at + 22 and the
        // chevron at + 37.
        const QColor tint = in.focusLabel ? Brand::leafBright() : Brand::withOpacity(Brand::ink(), 0.55);
        const QPainterPath box = StyleKit::continuousRoundedRect(g.camera, 9);
        p.fillPath(box, Brand::withOpacity(Brand::ink(), 0.06));
        p.setPen(QPen(Brand::withOpacity(Brand::ink(), 0.12), 1));
        p.drawPath(box);
        BlockViewStyle::paintSymbol(p, QRectF(g.camera.center().x() - 7, g.camera.top() + 6, 14, 14),
                                    QStringLiteral("video.fill"), tint);
        QFont f = BlockViewStyle::chipFont(8);
        p.setFont(f);
        p.setPen(tint);
        const QString label = QFontMetricsF(f).elidedText(in.focusLabel.value_or(QStringLiteral("自動")),
                                                          Qt::ElideRight, g.camera.width() - 6);
        p.drawText(QRectF(g.camera.left(), g.camera.top() + 22, g.camera.width(), 12), Qt::AlignCenter,
                   label);
        BlockViewStyle::paintSymbol(p, QRectF(g.camera.center().x() - 5, g.camera.top() + 37, 10, 10),
                                    QStringLiteral("chevron.down"), tint);
    }

    // Header line.
    const QFont small = BlockViewStyle::chipFont(10);
    qreal x = g.column.left();
    const qreal top = g.column.top();
    const qreal chipHeight = headerHeight - 2;
    // The speaker pill draws its own 6 px dot in place of a symbol, with text from + 21, while its
    // width still includes the 14 px symbol allowance.
    if (b.speaker) {
        const QColor colour = BlockViewStyle::speakerColor(*b.speaker);
        const qreal w = chipWidth(*b.speaker, true, small);
        const QRectF pill(x, top + 1, w, chipHeight);
        BlockViewStyle::paintCapsule(p, pill, colour, 0.18, 0.40);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QRectF(pill.left() + 8, pill.center().y() - 3, 6, 6));
        p.setFont(small);
        p.setPen(colour);
        p.drawText(QRectF(pill.left() + 21, pill.top(), w - 21, chipHeight), Qt::AlignVCenter, *b.speaker);
        x += w + 6;
    }
    if (in.focusLabel) {
        const qreal w = chipWidth(*in.focusLabel, true, small);
        paintChip(p, QRectF(x, top + 1, w, chipHeight), QStringLiteral("person.crop.rectangle"),
                  *in.focusLabel, Brand::leaf(), small, 0.18, 0.40, Brand::leafBright());
        x += w + 6;
    }
    const QFont mono = BlockViewStyle::monoDigits(10);
    const QString range = BlockViewStyle::rowTimeRange(b.start, b.end);
    p.setFont(mono);
    p.setPen(Brand::withOpacity(Brand::ink(), 0.45));
    const qreal rangeWidth = QFontMetricsF(mono).horizontalAdvance(range);
    p.drawText(QRectF(x, top, rangeWidth + 2, headerHeight), Qt::AlignVCenter, range);
    x += rangeWidth + 6;
    const QFont markerFont = BlockViewStyle::chipFont(10, QFont::DemiBold);
    for (const Marker& marker : in.markers) {
        const qreal w = chipWidth(marker.label, true, markerFont);
        const QColor colour = BlockViewStyle::markerColor(marker.kind);
        paintChip(p, QRectF(x, top + 1, w, chipHeight), BlockViewStyle::markerSymbol(marker.kind),
                  marker.label, colour, markerFont, 0.16, 0.40, colour);
        x += w + 4;
    }
    // The playing badge follows the markers and is not hit-tested by markerChipRect.
    if (in.isCurrent) {
        QFont badgeFont = BlockViewStyle::chipFont(9, QFont::Black);
        const QString text = QStringLiteral("再生中");
        const qreal w = QFontMetricsF(badgeFont).horizontalAdvance(text) + 24;
        const QRectF badge(x + 2, top + 2, w, chipHeight - 2);
        BlockViewStyle::paintCapsule(p, badge, Brand::recDot(), 0.16, 0.45);
        QPainterPath dot;
        dot.addEllipse(QRectF(badge.left() + 7, badge.center().y() - 2.5, 5, 5));
        StylePainter::paintShadow(p, dot, Brand::withOpacity(Brand::recDot(), 0.9), 3, QPointF());
        p.fillPath(dot, Brand::recDot());
        p.setFont(badgeFont);
        p.setPen(Brand::recDot());
        p.drawText(QRectF(badge.left() + 16, badge.top(), w - 18, badge.height()), Qt::AlignVCenter, text);
    }

    // Text.
    const QFont font = textFont();
    const int lineWidth = int(g.text.width());
    // The copy in m_lines outlives cache eviction and is refreshed only when the text or integer
    // width changes.
    if (m_linesText != b.text || m_linesWidth != lineWidth) {
        m_lines = cachedLines(b.text, lineWidth);
        m_linesText = b.text;
        m_linesWidth = lineWidth;
    }
    const QStringList& lines = m_lines;
    QColor ink = Brand::ink();
    if (b.isDeleted) {
        ink = Brand::withOpacity(Brand::ink(), 0.40);
    } else if (!in.isCurrent) {
        ink = Brand::withOpacity(Brand::ink(), 0.92);
    }
    p.setFont(font);
    p.setPen(ink);
    const QFontMetricsF fm(font);
    qreal y = g.text.top();
    // Each line is drawn at its baseline, and the step of height plus lineSpacing matches
    // linesHeight, so the lines fill g.text exactly.
    for (const QString& line : lines) {
        p.drawText(QPointF(g.text.left(), y + fm.ascent()), line);
        if (b.isDeleted && !line.isEmpty()) {
            // The strike-through sits 62% of the ascent down from the line top, and spans only
            // that line's measured width.
            const qreal strike = y + fm.ascent() * 0.62;
            p.drawLine(QPointF(g.text.left(), strike),
                       QPointF(g.text.left() + fm.horizontalAdvance(line), strike));
        }
        y += fm.height() + lineSpacing;
    }
}

// Both handles share one fill, taken from geometry through handleRect.
void BlockRowView::paintHandle(QPainter& p, Edge edge) {
    const QRectF r = handleRect(edge);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(Brand::leaf(), 0.6));
    p.drawRoundedRect(r, 2, 2);
}

void BlockRowView::paintSilence(QPainter& p, const Geometry& g) {
    const Inputs& in = m_inputs;
    const TranscriptBlock& b = in.block;
    // Set unconditionally, so deleted silence is dimmer (0.45) than normal (0.85).
    p.setOpacity(b.isDeleted ? 0.45 : 0.85);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = StyleKit::continuousRoundedRect(frame, 10);
    p.fillPath(shape, Brand::withOpacity(Brand::canvasBottom(), 0.20));
    QPen dashed(Brand::withOpacity(Brand::ink(), in.isCurrent || in.isSelected ? 0.30 : 0.14), 1);
    dashed.setDashPattern({4, 3});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    paintHandle(p, Edge::leading);
    paintHandle(p, Edge::trailing);

    qreal x = g.leadingHandle.right() + 10;
    const qreal mid = height() / 2.0;
    const QFont caption = BlockViewStyle::font(TextStyle::Style::caption);
    if (in.isTranscribing) {
        p.setPen(QPen(Brand::leaf(), 2));
        // Qt angles are in 1/16 degree: a 270 degree arc starting at 12 o'clock.
        p.drawArc(QRectF(x, mid - 6, 12, 12), 90 * 16, 270 * 16);
        x += 12 + 6;
        const QString text = QStringLiteral("この区間を文字起こし中…");
        p.setFont(caption);
        p.setPen(Brand::leaf());
        const qreal w = QFontMetricsF(caption).horizontalAdvance(text);
        p.drawText(QRectF(x, 0, w + 2, height()), Qt::AlignVCenter, text);
        x += w + 10;
    } else {
        BlockViewStyle::paintSymbol(p, QRectF(x, mid - 7, 14, 14), QStringLiteral("speaker.slash"),
                                    Brand::withOpacity(Brand::ink(), 0.5));
        x += 14 + 10;
    }
    const QString length = lengthText();
    p.setFont(caption);
    p.setPen(Brand::withOpacity(Brand::ink(), 0.65));
    const qreal lw = QFontMetricsF(caption).horizontalAdvance(length);
    p.drawText(QRectF(x, 0, lw + 2, height()), Qt::AlignVCenter, length);
    x += lw + 10;
    const QFont mono = BlockViewStyle::monoDigits(10);
    const QString range = rangeText();
    p.setFont(mono);
    p.setPen(Brand::withOpacity(Brand::ink(), 0.40));
    const qreal rw = QFontMetricsF(mono).horizontalAdvance(range);
    p.drawText(QRectF(x, 0, rw + 2, height()), Qt::AlignVCenter, range);
    x += rw + 10;
    // Silence rows show markers as bare 12 px symbols, 16 px apart.
    for (const Marker& marker : in.markers) {
        BlockViewStyle::paintSymbol(p, QRectF(x, mid - 6, 12, 12), BlockViewStyle::markerSymbol(marker.kind),
                                    BlockViewStyle::markerColor(marker.kind));
        x += 16;
    }
}

void BlockRowView::paintSound(QPainter& p, const Geometry& g) {
    const Inputs& in = m_inputs;
    const TranscriptBlock& b = in.block;
    const QColor purple = Brand::sePurple();
    if (b.isDeleted) {
        p.setOpacity(0.5);
    }
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QPainterPath shape = StyleKit::continuousRoundedRect(frame, 10);
    p.fillPath(shape, Brand::withOpacity(purple, b.isDeleted ? 0.06 : 0.14));
    const bool strong = in.isSelected || in.isCurrent;
    p.setPen(QPen(Brand::withOpacity(purple, strong ? 0.7 : 0.4), strong ? 1.5 : 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    paintHandle(p, Edge::leading);
    paintHandle(p, Edge::trailing);

    qreal x = g.leadingHandle.right() + 8;
    const qreal mid = height() / 2.0;
    BlockViewStyle::paintSymbol(p, QRectF(x, mid - 7, 14, 14), QStringLiteral("music.note"), purple);
    x += 14 + 8;
    QFont callout = BlockViewStyle::font(TextStyle::Style::callout, QFont::Medium);
    p.setFont(callout);
    const QColor ink = b.isDeleted ? Brand::withOpacity(Brand::ink(), 0.4) : Brand::ink();
    p.setPen(ink);
    // The name leaves 220 px before the trash for the length text and tag, but is never narrower
    // than 40.
    const qreal available = std::max<qreal>(g.trash.left() - x - 220, 40);
    const QString name = QFontMetricsF(callout).elidedText(b.text, Qt::ElideRight, available);
    const qreal nw = QFontMetricsF(callout).horizontalAdvance(name);
    p.drawText(QRectF(x, 0, nw + 2, height()), Qt::AlignVCenter, name);
    if (b.isDeleted) {
        p.drawLine(QPointF(x, mid), QPointF(x + nw, mid));
    }
    x += nw + 8;
    const QFont mono = BlockViewStyle::monoDigits(10);
    const QString length = lengthText();
    p.setFont(mono);
    p.setPen(Brand::withOpacity(Brand::ink(), 0.5));
    const qreal lw = QFontMetricsF(mono).horizontalAdvance(length);
    p.drawText(QRectF(x, 0, lw + 2, height()), Qt::AlignVCenter, length);
    x += lw + 8;
    const QFont tagFont = BlockViewStyle::chipFont(9);
    const QString tag = QStringLiteral("SE — ミキサー非適用");
    const qreal tw = QFontMetricsF(tagFont).horizontalAdvance(tag) + 14;
    const QRectF tagRect(x, mid - 8, tw, 16);
    BlockViewStyle::paintCapsule(p, tagRect, purple, 0.15, 0);
    p.setFont(tagFont);
    p.setPen(Brand::withOpacity(purple, 0.95));
    p.drawText(tagRect, Qt::AlignCenter, tag);
}

// --- Pointer ---------------------------------------------------------------------------------------------

std::optional<BlockRowView::Edge> BlockRowView::handleAt(const QPointF& pos) const {
    // Speech rows have no handles. The hit area grows 8 px on each side, so a 6 px handle gets a
    // 22 px target; leading is tested first and wins if both overlap.
    if (m_inputs.block.kind == BlockKind::speech) {
        return std::nullopt;
    }
    for (Edge edge : {Edge::leading, Edge::trailing}) {
        if (handleRect(edge).adjusted(-8, -8, 8, 8).contains(pos)) {
            return edge;
        }
    }
    return std::nullopt;
}

// A press on a handle may start a drag; any other left press is remembered as a possible click.
void BlockRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressPos = event->position();
    m_pressedEdge = handleAt(event->position());
    m_dragging = false;
    m_pressedRow = !m_pressedEdge;
    event->accept();
}

void BlockRowView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedEdge) {
        // The resize cursor shows only while hovering a handle with no left button held; changes
        // are tracked to avoid setting it on every move.
        const bool over = handleAt(event->position()).has_value() && !(event->buttons() & Qt::LeftButton);
        if (over != m_resizeCursor) {
            m_resizeCursor = over;
            if (over) {
                setCursor(Qt::SizeHorCursor);
            } else {
                unsetCursor();
            }
        }
        return;
    }
    const QPointF translation = event->position() - m_pressPos;
    // No offset applies until the pointer has moved dragThreshold; after that m_dragging stays
    // true, so moving back near the start still updates.
    if (!m_dragging && std::hypot(translation.x(), translation.y()) < dragThreshold) {
        return;
    }
    m_dragging = true;
    // Only horizontal movement counts, scaled by secondsPerPoint.
    const double delta = translation.x() * secondsPerPoint;
    if (*m_pressedEdge == Edge::leading) {
        m_dragStartOffset = delta;
    } else {
        m_dragEndOffset = delta;
    }
    redraw();
}

void BlockRowView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (m_pressedEdge) {
        const Edge edge = *m_pressedEdge;
        const bool dragged = m_dragging;
        m_pressedEdge.reset();
        m_dragging = false;
        // A handle press that never passed the threshold does nothing, and since m_pressedRow is
        // false it is not a click either.
        if (!dragged) {
            return;
        }
        // The delta comes from the release position. The block is copied before offsets reset and
        // the callback runs, so the reported bound does not depend on whatever onTrim does to this
        // row.
        const double delta = (event->position().x() - m_pressPos.x()) * secondsPerPoint;
        const TranscriptBlock block = m_inputs.block;
        m_dragStartOffset = 0;
        m_dragEndOffset = 0;
        redraw();
        if (m_callbacks.onTrim) {
            if (edge == Edge::leading) {
                m_callbacks.onTrim(block.start + delta, std::nullopt);
            } else {
                m_callbacks.onTrim(std::nullopt, block.end + delta);
            }
        }
        return;
    }
    if (m_pressedRow) {
        m_pressedRow = false;
        // A click fires only when the release is still inside the row.
        if (rect().contains(event->position().toPoint()) && m_callbacks.onClick) {
            m_callbacks.onClick();
        }
    }
}

// Leaving the row clears the resize cursor that hover may have set.
void BlockRowView::leaveEvent(QEvent*) {
    if (m_resizeCursor) {
        m_resizeCursor = false;
        unsetCursor();
    }
}

// Any previous marker menu is deleted first, and the marker is captured by value so the action
// reports the marker as it was when the menu was built.
QMenu* BlockRowView::markerMenu(int index) {
    if (index < 0 || index >= m_inputs.markers.size()) {
        return nullptr;
    }
    delete m_markerMenu;
    auto* menu = new QMenu(this);
    m_markerMenu = menu;
    const Marker marker = m_inputs.markers[index];
    QAction* remove =
        menu->addAction(QIcon(BlockViewStyle::symbol(QStringLiteral("trash"), 16, Brand::danger())),
                        QStringLiteral("マーカーを削除"));
    connect(remove, &QAction::triggered, this, [this, marker] {
        if (m_callbacks.onDeleteMarker) {
            m_callbacks.onDeleteMarker(marker);
        }
    });
    return menu;
}

// Marker chips are hit-tested only on speech rows; a hit on a chip returns without calling
// onContextMenu.
void BlockRowView::contextMenuEvent(QContextMenuEvent* event) {
    if (m_inputs.block.kind == BlockKind::speech) {
        for (int i = 0; i < m_inputs.markers.size(); ++i) {
            if (markerChipRect(i).contains(event->pos())) {
                if (QMenu* menu = markerMenu(i)) {
                    menu->popup(event->globalPos());
                }
                return;
            }
        }
    }
    if (m_callbacks.onContextMenu) {
        m_callbacks.onContextMenu(event->globalPos());
    }
}

// Uncached and uses the current text font, unlike cachedLines.
QStringList BlockRowView::textLines(const QString& text, int width) {
    return breakLines(text, textFont(), width);
}
