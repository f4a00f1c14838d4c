#pragma once

// One caption of the live design preview (the on-screen caption or the topic title), drawn from the same
// caption pictures and with the same motion curves as the exported video.
//
// Design note
// -----------
// Aim: what the preview shows is what the export writes. The caption is built by the export's own
// buildCaption() for a frame of the box's size times the scale factor (sharp on dense screens), and drawn
// by DesignCompositionInstruction::drawCaption() scaled back into the box: band reveal (with the export's
// sign for the band lead), per-character entrances with their overshoot, the karaoke highlight, emphasis
// motion and the idle wiggle are the export's. The preview differs only in its clocks:
// - the entrance starts when the view comes on screen (a new view per caption identity, see
//   DesignCompositeView) and the caption has no end, so it never fades out;
// - a karaoke caption follows the time the caller passes (seconds since the caption's start); without one
//   it loops a demonstration sweep of `demoPeriod` seconds on the wall clock (base text already shown);
//   with timed words but no time it shows the whole highlight;
// - emphasis motion and the idle wiggle run on the view's own time since it came on screen.
//
// Renderings are kept in one process-wide cache with a cost limit (bytes of pictures, least recently used
// out first). The key holds only what changes the pictures: playback time, position, reveal timing and the
// wiggle never render again.
//
// Threads: main thread only.

#include "model/VideoDesign.h"
#include "video/render/DesignCompositionInstruction.h"

#include <QElapsedTimer>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

// One timed word (or character) of a caption, in seconds from the caption's start.
struct KaraokeWordInput {
    QString text;
    double start = 0;
    double end = 0;
    friend bool operator==(const KaraokeWordInput&, const KaraokeWordInput&) = default;
};

class AnimatedCaptionView : public QWidget {
    Q_OBJECT

public:
    struct Input {
        QString text;
        TelopStyle telop;
        QSizeF box; // points of the preview box the caption is placed in
        VideoDesign design;
        bool applyEmphasis = true;
        std::optional<QString> bandPath; // the style's band picture, resolved by the caller
        QList<KaraokeWordInput> karaokeWords;
        std::optional<double> karaokeTime;
        double scaleFactor = 2.0;
        double demoPeriod = 2.6;
    };

    using Caption = DesignCompositionInstruction::Caption;
    using Cache = RenderCache<QString, Caption>;

    explicit AnimatedCaptionView(const Input& input, QWidget* parent = nullptr);

    // New inputs under the same identity: rendered again only when the key changes; the entrance does not
    // replay.
    void setInput(const Input& input);
    const Input& input() const { return m_input; }

    // The render-cache key of `input`.
    static QString cacheKey(const Input& input);
    // The process-wide render cache (64 MiB of pictures).
    static Cache& cache();
    // How many renderings the process has made (cache misses that produced or tried a picture).
    static int renderCount();

    // The caption as now shown (null when there is none: a tiny box or a blank text).
    std::shared_ptr<const Caption> caption() const { return m_caption; }
    // The caption's own time now (seconds since its start) and the time drawn at a given moment.
    double localTime() const;
    // Draws the caption at caption-local time `local` into a painter of the box's size.
    void drawAt(QPainter& painter, double local) const;
    // The part of the view the caption's motion can reach (what each animation frame repaints).
    QRect motionRect() const;
    // The caption's box (band and text at rest) in the view; empty when there is no caption.
    QRectF captionRect() const;
    // The caption's entrance is over and nothing on it moves by itself.
    bool isSettled() const;

    // Seconds the entrance has run; tests set it to look at a given instant (negative: use the clock).
    void setFixedTime(std::optional<double> local);

    // The opacity the view paints with (0…1; the design preview fades captions in and out with it).
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void updateTimer();
    // The cached caption with the display-time fields of the current style.
    Caption displayed() const;
    // The time of the demonstration sweep: the words start this far into the caption, so the base text's
    // fade and the band's reveal are over before the sweep.
    static constexpr double demoLead = 1.0;
    bool isDemo() const;
    double entranceLength() const;

    Input m_input;
    std::shared_ptr<const Caption> m_caption;
    QString m_key;
    QElapsedTimer m_shown;
    std::optional<double> m_fixed;
    QTimer m_tick;
    double m_opacity = 1;
};
