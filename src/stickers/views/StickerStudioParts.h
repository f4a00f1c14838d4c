#pragma once

// The painted controls of the sticker studio: the capsule buttons of the action bar, the round preview
// button, the pulsing recording dot, the live waveform of a take and the layer timeline.
//
// Colours are read from Brand at every paint, so they follow a change of look.
//
// Threads: main thread only.

#include "stickers/StickerLayer.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class StickerStudioModel;

// The kind's panel label ("ベース", "声", "SE"), its symbol and its colour.
namespace StickerKindStyle {
QString label(StickerLayerKind kind);
QString symbolName(StickerLayerKind kind);
QColor colour(StickerLayerKind kind);
} // namespace StickerKindStyle

// A bar's text button (閉じる, 保存, キャンセル, 生成): flat, in `colour`, semibold for the confirming one,
// faded when disabled.
namespace StickerTextButton {
void style(QPushButton* button, const QColor& colour, bool semibold);
} // namespace StickerTextButton

// A capsule 46 points high filled with a colour: symbol (or a spinning indicator while busy) and title.
class StickerCapsuleButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit StickerCapsuleButton(QWidget* parent = nullptr);
    void setLook(const QString& symbol, const QColor& fill, const QColor& content);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    QColor m_fill;
    QColor m_content;
    bool m_busy = false;
    int m_spin = 0;
    QTimer m_spinner;
};

// The preview button: a 40 × 40 circle in Brand.leafBright with a bold symbol in Brand.canvasBottom.
class StickerRoundButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit StickerRoundButton(QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
};

// A 10 × 10 dot in Brand.recDot fading between full and a quarter opacity every 0.6 s while shown.
class RecPulse : public QWidget {
    Q_OBJECT

public:
    explicit RecPulse(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {10, 10}; }
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation m_animation;
    qreal m_opacity = 1.0;
};

// The levels of a running take across the full width: one rounded bar per level, from the middle.
namespace LiveWaveform {
void paint(QPainter& painter, const QRectF& rect, const QList<float>& levels);
}

// The layer rows of the studio: a track per layer, the bar placed and sized by time, the recording bar while
// a take runs, and the playhead. A click on a row selects its layer.
class StickerTimelineView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal rowHeight = 38;
    static constexpr qreal rowSpacing = 6;
    static constexpr qreal minimumBarWidth = 28;
    static constexpr qreal minimumRecordingWidth = 30;

    explicit StickerTimelineView(StickerStudioModel* model, QWidget* parent = nullptr);

    // Rows shown: the layers, and one more while a take is recorded.
    int rowCount() const;
    // Height of the track area: 44 × max(rows, 1).
    int areaHeight() const;
    // The bar of layer `index` and the recording bar (empty when no take runs), in widget coordinates.
    QRectF layerBarRect(int index) const;
    QRectF recordingBarRect() const;
    // x of the playhead, when it shows.
    std::optional<qreal> playheadX() const;

    // Follows the model: height, then a repaint.
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    qreal x(double seconds) const;
    QRectF rowRect(int row) const;

    QPointer<StickerStudioModel> m_model;
};
