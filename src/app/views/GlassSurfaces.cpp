/*
 * Turns glass surface styles into container widgets. Each subclass supplies its SurfaceStyle from
 * the shared theme, and paintEvent draws that style's fill and stroke. A SurfaceShadowEffect, made
 * only when the style has a visible shadow, paints the shadow outside the widget. Each subclass
 * constructor must call restyle, and a theme change calls it again.
 */
#include "app/views/GlassSurfaces.h"

#include "app/ThemeManager.h"
#include "app/views/StylePainter.h"

#include <QPainter>

SurfaceShadowEffect::SurfaceShadowEffect(QObject* parent) : QGraphicsEffect(parent) {}

void SurfaceShadowEffect::setSurface(std::optional<SurfaceStyle> surface) {
    m_surface = std::move(surface);
    // Makes Qt ask boundingRectFor again, so the area kept for the shadow follows the new style.
    updateBoundingRect();
    update();
}

QRectF SurfaceShadowEffect::boundingRectFor(const QRectF& rect) const {
    // The margins enlarge only the painted area, never the widget's geometry or layout size.
    return m_surface ? rect + StylePainter::shadowMargins(*m_surface) : rect;
}

void SurfaceShadowEffect::draw(QPainter* painter) {
    if (m_surface && m_surface->shadowColour.alpha() > 0) {
        // Logical coordinates, so the shape path lines up with the widget as drawn.
        const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
        StylePainter::paintShadow(*painter, StylePainter::shapePath(source, *m_surface),
                                  m_surface->shadowColour, m_surface->shadowRadius, m_surface->shadowOffset);
    }
    // The source is drawn after the shadow, so the shadow sits behind the surface.
    drawSource(painter);
}

GlassSurface::GlassSurface(QWidget* parent) : QWidget(parent) {
    // Only the connection is made here; the subclass makes the first restyle call.
    connect(&ThemeManager::shared(), &ThemeManager::themeIDChanged, this, &GlassSurface::restyle);
}

void GlassSurface::restyle() {
    const auto s = surface();
    // An invalid or fully transparent shadow colour counts as no shadow.
    const bool hasShadow = s && s->shadowColour.isValid() && s->shadowColour.alpha() > 0;
    // The effect renders the whole surface off screen: only a surface with a shadow pays for it.
    if (hasShadow && !m_shadow) {
        m_shadow = new SurfaceShadowEffect(this);
        setGraphicsEffect(m_shadow);
    } else if (!hasShadow && m_shadow) {
        setGraphicsEffect(nullptr); // deletes the effect
        m_shadow = nullptr;
    }
    if (m_shadow) {
        // The effect gets the same style that paintEvent draws, so the shadow matches the shape.
        m_shadow->setSurface(s);
    }
    update();
}

void GlassSurface::paintEvent(QPaintEvent*) {
    const auto s = surface();
    if (!s) {
        return;
    }
    QPainter p(this);
    // The shadow is the effect's; the surface here is its fill and stroke.
    SurfaceStyle flat = *s;
    // A transparent shadow colour leaves paintSurface only the fill and stroke, so the shadow is
    // not drawn twice.
    flat.shadowColour = Qt::transparent;
    StylePainter::paintSurface(p, QRectF(rect()), flat, this);
}

GlassCard::GlassCard(qreal cornerRadius, QWidget* parent)
    : GlassSurface(parent), m_cornerRadius(cornerRadius) {
    // Called here rather than in GlassSurface's constructor, because surface() reaches this
    // override only once this class is constructed.
    restyle();
}

std::optional<SurfaceStyle> GlassCard::surface() const {
    return StyleKit::glassCard(m_cornerRadius, ThemeManager::shared().theme());
}

PillGlass::PillGlass(bool enabled, QWidget* parent) : GlassSurface(parent), m_enabled(enabled) {
    restyle();
}

void PillGlass::setSurfaceEnabled(bool enabled) {
    m_enabled = enabled;
    // Switching between enabled and disabled can add or remove the shadow effect, so a full
    // restyle runs.
    restyle();
}

std::optional<SurfaceStyle> PillGlass::surface() const {
    return StyleKit::pillGlass(m_enabled, ThemeManager::shared().theme());
}

ForestGlassPanel::ForestGlassPanel(qreal cornerRadius, double strokeOpacity, QWidget* parent)
    : GlassSurface(parent), m_cornerRadius(cornerRadius), m_strokeOpacity(strokeOpacity) {
    restyle();
}

std::optional<SurfaceStyle> ForestGlassPanel::surface() const {
    return StyleKit::forestGlass(m_cornerRadius, m_strokeOpacity, ThemeManager::shared().theme());
}
