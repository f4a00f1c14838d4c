/*
 * Paints the live-reservation banner as a clickable glass card. It shows a tinted circle with a
 * radio symbol at the leading edge, the title and subtitle between, and the action capsule at the
 * trailing end, all in the colour accent() picks from the model's state. The constructor ties one
 * refresh lambda to the model's state changes and to theme changes. That lambda re-tints the
 * shadow effect, updates the accessible name and repaints, so paintEvent only reads what is
 * current.
 */
#include "shell/views/LiveBannerView.h"

#include "app/Brand.h"
#include "app/StyleKit.h"
#include "app/ThemeManager.h"
#include "app/views/GlassSurfaces.h"
#include "app/views/StylePainter.h"
#include "app/views/TextStyle.h"

#include <QPainter>

namespace {

// Pixel layout: a 12-pixel inset at each edge, a 44-pixel circle and 12 pixels between columns;
// both size hints take their height from these (44 + 2 × 12 = 68).
constexpr int inset = 12;
constexpr int circle = 44;
constexpr int spacing = 12;

QString actionText() {
    return QStringLiteral("スタジオに入る");
}

} // namespace

LiveBannerView::LiveBannerView(LiveBannerModel* model, QWidget* parent)
    : QAbstractButton(parent), m_model(model) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* shadow = new SurfaceShadowEffect(this);
    setGraphicsEffect(shadow);
    auto refresh = [this, shadow] {
        shadow->setSurface(StyleKit::glassCard(18, ThemeManager::shared().theme()));
        // m_model is a QPointer: once the model is deleted the last name stays and paintEvent
        // draws nothing.
        if (m_model) {
            setAccessibleName(m_model->state().title + QStringLiteral("、") + m_model->state().subtitle);
        }
        update();
    };
    connect(model, &LiveBannerModel::stateChanged, this, refresh);
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, refresh);
    // Run once now, so the shadow and the accessible name are in place before any signal arrives.
    refresh();
}

QColor LiveBannerView::systemRed() {
    return Brand::isDark() ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

QColor LiveBannerView::accent() const {
    // Red only while the state's `within` is set; with no model the banner stays green.
    return m_model && m_model->state().within ? systemRed() : Brand::green();
}

QSize LiveBannerView::sizeHint() const {
    return {560, circle + 2 * inset};
}
QSize LiveBannerView::minimumSizeHint() const {
    return {280, circle + 2 * inset};
}

void LiveBannerView::paintEvent(QPaintEvent*) {
    if (!m_model) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const QColor a = accent();
    SurfaceStyle card = StyleKit::glassCard(18, ThemeManager::shared().theme());
    // The constructor's graphics effect draws the shadow around the banner, so the painted surface
    // leaves it out rather than drawing it twice.
    card.shadowColour = Qt::transparent; // drawn around the banner by its effect
    StylePainter::paintSurface(p, r, card, this);
    // While pressed, a 6% ink wash covers the same rounded shape, with its radius scaled by the
    // theme's corner scale to match the card.
    if (isDown()) {
        p.fillPath(StyleKit::continuousRoundedRect(r, 18 * ThemeManager::shared().theme().cornerScale),
                   Brand::withOpacity(Brand::ink(), 0.06));
    }

    const QRectF icon(inset, (height() - circle) / 2.0, circle, circle);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::withOpacity(a, 0.18));
    p.drawEllipse(icon);
    // The symbol is inset 12 pixels on each side, so it fills a 20-pixel square inside the
    // 44-pixel circle.
    SymbolIcon::paint(p, icon.adjusted(12, 12, -12, -12), QStringLiteral("dot.radiowaves.left.and.right"), a);

    // The capsule at the trailing end.
    const QFont capsuleFont = TextStyle::font(TextStyle::Style::caption, QFont::Bold);
    const QFontMetricsF cm(capsuleFont);
    // The capsule is 12 pixels of padding either side of the text (+24) and 7 above and below it
    // (+14), centred vertically at the trailing inset.
    const QSizeF capsuleSize(cm.horizontalAdvance(actionText()) + 24, cm.height() + 14);
    const QRectF capsule(width() - inset - capsuleSize.width(), (height() - capsuleSize.height()) / 2.0,
                         capsuleSize.width(), capsuleSize.height());
    p.setBrush(a);
    p.drawPath(StyleKit::capsule(capsule));
    p.setFont(capsuleFont);
    p.setPen(Qt::white);
    p.drawText(capsule, Qt::AlignCenter, actionText());

    // Title and one line of subtitle between them.
    const qreal left = icon.right() + spacing;
    // The text column runs from 12 pixels after the circle to 12 pixels before the capsule, so a
    // wider capsule narrows it.
    const qreal right = capsule.left() - spacing;
    const QFont titleFont = TextStyle::font(TextStyle::Style::subheadline, QFont::Bold);
    const QFont subFont = TextStyle::font(TextStyle::Style::caption);
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF sm(subFont);
    // The title, a 2-pixel gap and the subtitle form one block that is centred vertically as a
    // unit.
    const qreal blockHeight = tm.height() + 2 + sm.height();
    const qreal top = (height() - blockHeight) / 2.0;
    p.setFont(titleFont);
    p.setPen(Brand::ink());
    // Text that is too long is cut to the column width with a trailing ellipsis, so it never runs
    // under the capsule.
    p.drawText(QRectF(left, top, right - left, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_model->state().title, Qt::ElideRight, right - left));
    p.setFont(subFont);
    p.setPen(Brand::withOpacity(Brand::ink(), 0.6));
    p.drawText(QRectF(left, top + tm.height() + 2, right - left, sm.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(m_model->state().subtitle, Qt::ElideRight, right - left));
}
