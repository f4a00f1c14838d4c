#pragma once

// The glass surfaces of the style kit as container widgets: lay content in them with a layout.
//
//   GlassCard         a card; its corner radius is scaled by the current look
//   PillGlass         a capsule; enabled false draws nothing at all
//   ForestGlassPanel  a flat panel; its corner radius is scaled by the current look; no shadow
//
// Each follows the shared look and repaints when it changes. Shadows are drawn outside the widget's
// rectangle (by a graphics effect) so they take no room in layouts.

#include "app/StyleKit.h"

#include <QGraphicsEffect>
#include <QWidget>
#include <optional>

// Draws a surface's shadow behind the widget it is set on.
class SurfaceShadowEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit SurfaceShadowEffect(QObject* parent = nullptr);
    void setSurface(std::optional<SurfaceStyle> surface);
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    std::optional<SurfaceStyle> m_surface;
};

class GlassSurface : public QWidget {
    Q_OBJECT

public:
    explicit GlassSurface(QWidget* parent = nullptr);
    // The surface as the current look draws it; nothing for a disabled pill.
    virtual std::optional<SurfaceStyle> surface() const = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void restyle();

private:
    SurfaceShadowEffect* m_shadow = nullptr;
};

class GlassCard : public GlassSurface {
    Q_OBJECT

public:
    explicit GlassCard(qreal cornerRadius, QWidget* parent = nullptr);
    qreal cornerRadius() const { return m_cornerRadius; }
    std::optional<SurfaceStyle> surface() const override;

private:
    qreal m_cornerRadius;
};

class PillGlass : public GlassSurface {
    Q_OBJECT

public:
    explicit PillGlass(bool enabled, QWidget* parent = nullptr);
    bool surfaceEnabled() const { return m_enabled; }
    void setSurfaceEnabled(bool enabled);
    std::optional<SurfaceStyle> surface() const override;

private:
    bool m_enabled;
};

class ForestGlassPanel : public GlassSurface {
    Q_OBJECT

public:
    ForestGlassPanel(qreal cornerRadius, double strokeOpacity, QWidget* parent = nullptr);
    std::optional<SurfaceStyle> surface() const override;

private:
    qreal m_cornerRadius;
    double m_strokeOpacity;
};
