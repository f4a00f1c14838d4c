/*
 * Builds the look picker as a column of clickable rows, one per look listed by
 * ThemeIDs::allCases(). Each row is a button that, when clicked, asks the ThemeManager to make its
 * look current. The manager's themeIDChanged signal then reaches every row. Each row then
 * recomputes its geometry and moves its m_selection value toward 1 or 0 along a spring. paintEvent
 * reads m_selection to blend the outline colour and width and to cross-fade the empty ring into
 * the filled check, so what is drawn trails the manager's state until the spring settles. Row
 * height depends on width because the tagline wraps.
 */
#include "app/views/ThemePickerView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/views/SpringAnimation.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"
#include "app/views/ThemeSwatch.h"

#include <QPainter>
#include <QVBoxLayout>

namespace {

// Layout metrics in pixels, shared by taglineRect, heightForWidth and paintEvent: the inner
// padding, the gap between swatch and text, the selection mark's square size, and the least space
// kept between the text and the mark.
constexpr int pad = 12;
constexpr int gap = 14;
constexpr int markSize = 22;
constexpr int minSpace = 4;

// Measuring and painting both call these same functions, so the heights measured in heightForWidth
// match the text that paintEvent draws.
QFont nameFont() {
    return TextStyle::font(TextStyle::Style::headline, QFont::Bold);
}
QFont taglineFont() {
    return TextStyle::font(TextStyle::Style::caption);
}

// The selection mark: a filled circle with a check, or an empty ring.
void paintMark(QPainter& p, const QRectF& r, bool selected, const QColor& colour) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel on each side so the anti-aliased edge stays inside r.
    const QRectF c = r.adjusted(1, 1, -1, -1);
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(c);
        QPainterPath check;
        // The check's points are fractions of the circle, so the mark scales with its size: for
        // the 20 px circle left inside a 22 px mark, the first point sits at (5.6, 10.4) from the
        // circle's corner.
        check.moveTo(c.left() + c.width() * 0.28, c.top() + c.height() * 0.52);
        check.lineTo(c.left() + c.width() * 0.44, c.top() + c.height() * 0.67);
        check.lineTo(c.left() + c.width() * 0.73, c.top() + c.height() * 0.36);
        // The pen width is a tenth of the circle, which is 2 px for the 20 px circle.
        p.setPen(QPen(Qt::white, c.width() * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    } else {
        p.setPen(QPen(colour, 1.6));
        p.setBrush(Qt::NoBrush);
        // Pulled in by a further 0.8, half the 1.6 pen width, so the stroke lies wholly inside c.
        p.drawEllipse(c.adjusted(0.8, 0.8, -0.8, -0.8));
    }
    p.restore();
}

} // namespace

ThemePickerRow::ThemePickerRow(ThemeID id, ThemeManager* themeManager, QWidget* parent)
    : QAbstractButton(parent), m_id(id), m_themeManager(themeManager) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The accessible name joins the display name and the tagline, so both are announced.
    setAccessibleName(ThemeIDs::displayName(id) + QStringLiteral("、") + ThemeIDs::tagline(id));
    // A click asks the manager to set this row's look even when that look is already current. The
    // check skips the call once the manager is gone, because the QPointer then reads null.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_themeManager) {
            m_themeManager->setThemeID(m_id);
        }
    });
    // The row starts settled in the current state, with no animation, so a new row shows the right
    // mark at once.
    m_selection = isSelected() ? 1.0 : 0.0;
    connect(themeManager, &ThemeManager::themeIDChanged, this, [this] {
        // Every row reacts to the signal: the row that was selected moves back toward 0, and the
        // newly selected row moves toward 1.
        updateGeometry();
        animateSelection();
    });
}

void ThemePickerRow::animateSelection() {
    const double target = isSelected() ? 1.0 : 0.0;
    // A running spring is stopped and dropped so that two animations never write m_selection at
    // once. The new spring starts from wherever the old one left off.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    // A hidden row, or one already at its target, jumps straight to the target instead of running
    // an animation.
    if (!isVisible() || m_selection == target) {
        m_selection = target;
        update();
        return;
    }
    // The spring is parented to the row and deletes itself when it stops. m_animation is a
    // QPointer, so it reads null after that.
    auto* animation = new SpringAnimation(StyleKit::pickerSpring, this);
    animation->setStartValue(m_selection);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_selection = v.toDouble();
        update();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ThemePickerRow::isSelected() const {
    return m_themeManager && m_themeManager->themeID() == m_id;
}
QString ThemePickerRow::markSymbol() const {
    return isSelected() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}
QColor ThemePickerRow::markColour() const {
    return isSelected() ? Brand::green() : Brand::withOpacity(Brand::ink(), 0.3);
}
QColor ThemePickerRow::strokeColour() const {
    return isSelected() ? Brand::green() : Brand::glassStroke();
}
qreal ThemePickerRow::strokeWidth() const {
    return isSelected() ? 2 : 1;
}

// The tagline fills the space between the swatch and the mark. With pad 12, swatch 118 and gap 14
// it starts at x 144; at width 460 it ends at 460 − 12 − 22 − 4 = 422, leaving 278 wide. The
// wrapping width is clamped to at least 10. The top is 0 because paintEvent places the tagline
// vertically itself.
QRectF ThemePickerRow::taglineRect(int width) const {
    const qreal left = pad + ThemeSwatch::swatchWidth + gap;
    const qreal right = width - pad - markSize - minSpace;
    const QRect bounds = QFontMetrics(taglineFont())
                             .boundingRect(QRect(0, 0, std::max(10, int(right - left)), 10000),
                                           Qt::TextWordWrap, ThemeIDs::tagline(m_id));
    return QRectF(left, 0, right - left, bounds.height());
}

int ThemePickerRow::heightForWidth(int width) const {
    // The height is the taller of the swatch (84) and the text block (name line, 4, wrapped
    // tagline), rounded up, plus padding on both sides. For example, a 40 px text block gives
    // max(84, 40) + 24 = 108.
    const qreal text = QFontMetricsF(nameFont()).height() + 4 + taglineRect(width).height();
    return int(std::ceil(std::max<qreal>(ThemeSwatch::swatchHeight, text))) + 2 * pad;
}

// Both size hints pass their widths through heightForWidth, so each hinted height matches the wrap
// at that width.
QSize ThemePickerRow::sizeHint() const {
    return {460, heightForWidth(460)};
}
QSize ThemePickerRow::minimumSizeHint() const {
    return {260, heightForWidth(260)};
}

void ThemePickerRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    SurfaceStyle background;
    background.cornerRadius = 18; // not scaled by the look
    background.fill = Brand::glassFill();
    StylePainter::paintSurface(p, r, background);
    // While the row is pressed, a faint ink wash over the same 18-radius shape gives visible
    // feedback.
    if (isDown()) {
        p.fillPath(StyleKit::continuousRoundedRect(r, 18), Brand::withOpacity(Brand::ink(), 0.05));
    }
    // The outline moves from the plain stroke to the accent one as the selection settles.
    const double k = std::clamp(m_selection, 0.0, 1.0);
    const QColor from = Brand::glassStroke();
    const QColor to = Brand::green();
    // Each channel, alpha included, is interpolated linearly by k. At k = 0.5 the colour is
    // halfway between the plain and accent strokes, and the width 1 + k is 1.5.
    const QColor stroke = QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * k),
                                           float(from.greenF() + (to.greenF() - from.greenF()) * k),
                                           float(from.blueF() + (to.blueF() - from.blueF()) * k),
                                           float(from.alphaF() + (to.alphaF() - from.alphaF()) * k));
    StylePainter::strokeInside(p, r, background, stroke, 1.0 + k);

    p.save();
    // The swatch paints at the painter's origin, so the painter is moved to the left padding and
    // centred vertically. At height 108 the swatch starts at y (108 − 84) / 2 = 12.
    p.translate(pad, (height() - ThemeSwatch::swatchHeight) / 2.0);
    ThemeSwatch::paint(p, ThemeIDs::theme(m_id));
    p.restore();

    // The name and tagline are centred together as one block, measured the same way as in
    // heightForWidth.
    const QRectF tag = taglineRect(width());
    const QFontMetricsF nm(nameFont());
    const qreal blockHeight = nm.height() + 4 + tag.height();
    const qreal top = (height() - blockHeight) / 2.0;
    p.setFont(nameFont());
    p.setPen(Brand::ink());
    p.drawText(QRectF(tag.left(), top, tag.width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               ThemeIDs::displayName(m_id));
    p.setFont(taglineFont());
    p.setPen(Brand::withOpacity(Brand::ink(), 0.65));
    p.drawText(QRectF(tag.left(), top + nm.height() + 4, tag.width(), tag.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, ThemeIDs::tagline(m_id));

    const QRectF markRect(width() - pad - markSize, (height() - markSize) / 2.0, markSize, markSize);
    // The empty ring fades out as k rises while the filled check fades in over it, so partway
    // through the animation both are partly visible.
    paintMark(p, markRect, false, Brand::withOpacity(Brand::ink(), 0.3 * (1.0 - k)));
    if (k > 0) {
        p.save();
        p.setOpacity(k);
        paintMark(p, markRect, true, Brand::green());
        p.restore();
    }
}

ThemePickerView::ThemePickerView(ThemeManager* themeManager, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // One row is made per look, in the order allCases gives. Rows are kept in m_rows for access
    // through rows().
    for (ThemeID id : ThemeIDs::allCases()) {
        auto* row = new ThemePickerRow(id, themeManager, this);
        m_rows.append(row);
        column->addWidget(row);
    }
}
