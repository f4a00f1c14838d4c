#pragma once

// An audiogram: an MP4 video made from an audio file alone. A vertical two-colour gradient, a soft glow in
// the middle, a row of rounded level bars that move with the sound, an optional title near the top, the
// spoken captions one at a time and a thin progress bar near the bottom, with the audio as its sound.
//
// Design note
// -----------
// The level of the bars is a peak envelope read once before drawing: one value per 1/50 s slot, the
// slot's largest absolute sample over all channels times 1.4, capped at 1 (no smoothing, no normalising to
// the loudest slot). Frame i shows time i/30; there are floor(duration × 30) frames, at least one, so the
// file lasts as long as its picture and a longer sound is cut at the picture's end.
//
// Every frame is drawn with QPainter into a premultiplied ARGB image (BGRA in memory) and encoded as
// H.264 at constant quality; the sound is decoded, resampled to 48000 Hz stereo and encoded as AAC into
// the same file in the same pass (there is no separate silent picture file to join afterwards). Captions
// are the caption renderer's own bitmaps (CaptionRenderer::image), rasterised once per text and run.
//
// The file is written at a hidden temporary name beside `outputPath` and renamed over it only when whole:
// a failure or a cancel leaves a file already at the target as it was and no partial file.
//
// Threads: render() runs on the caller's thread (a worker thread; a minute of sound takes seconds). The
// progress operation is called on that thread every 15th frame with i / n, then with 1 once the file is
// in place. The cancel flag is read before every frame.

#include "audio/ExportEngine.h"
#include "model/TelopStyle.h"
#include "model/VideoExportOptions.h"
#include "platform/DomainError.h"
#include "video/export/VideoExportEngine.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace ErrorDomains {
inline const QString audiogram = QStringLiteral("Audiogram");
} // namespace ErrorDomains

// Failures of the audiogram's own making (domain "Audiogram"); media errors pass through unchanged.
class AudiogramError : public DomainError {
public:
    enum Code {
        audioTooShort = 1, // "音声が短すぎます"
        noSoundWritten = 10 // "音声を書き出せませんでした": the audio has sound and the file would have none
    };
    explicit AudiogramError(Code code);
};

// A caption of the audiogram: seconds on the audio's own time line.
struct AudiogramCue {
    QString text;
    double start = 0;
    double duration = 0;
    friend bool operator==(const AudiogramCue&, const AudiogramCue&) = default;
};

struct AudiogramRequest {
    QString audioPath; // read only, never changed
    VideoExportOptions::Aspect aspect = VideoExportOptions::Aspect::portrait;
    QString title; // may be empty
    TelopStyle telop;
    QList<AudiogramCue> captions;
    QString backgroundTopHex = QStringLiteral("#0E3D25");
    QString backgroundBottomHex = QStringLiteral("#07240F");
    QString barColorHex = QStringLiteral("#7FE8A6");
    VideoExportOptions::AudioQuality audio = VideoExportOptions::AudioQuality::standard;
    QString outputPath;
};

namespace AudiogramEngine {

inline constexpr int envelopeSlotsPerSecond = 50;
inline constexpr double shortestAudio = 0.1; // seconds; not longer fails

// 1080 × 1920 portrait, 1920 × 1080 landscape, 1080 × 1080 square.
QSize frameSize(VideoExportOptions::Aspect aspect);
// 40 bars for portrait, 56 otherwise.
int barCount(VideoExportOptions::Aspect aspect);

// The level envelope of the audio file (values 0…1, one per 1/perSecond s; the last partial slot counts).
// Throws MediaError when the file cannot be read.
QList<float> envelope(const QString& audioPath, int perSecond = envelopeSlotsPerSecond);

// A colour text "#RRGGBB" at `alpha`: one leading "#" dropped, the rest read as an unsigned 64-bit
// hexadecimal number (a leading "+" allowed) of which the lowest 24 bits are red, green and blue; an empty,
// invalid or overflowing text is black. Never fails.
QColor color(const QString& hex, double alpha = 1);

// What the frames of one run share: the caption bitmaps by text (a text the renderer cannot draw is tried
// again on its next frame) and the background gradient of the canvas size.
struct FrameCache {
    QHash<QString, QImage> captions;
    QImage background;
};

// Draws the frame at `t` seconds of a `duration`-second audiogram onto `canvas` (any size; the geometry
// scales with it; Format_ARGB32_Premultiplied).
void drawFrame(QImage& canvas, const AudiogramRequest& request, const QList<float>& envelope, double t,
               double duration, FrameCache& cache);

// Writes the audiogram of `request.audioPath` to `request.outputPath`. Throws AudiogramError (audio of
// 0.1 s or less, a sound that could not be written), MediaError (the audio cannot be read) or
// VideoExportError (the file cannot be written); the target is then untouched.
ExportOutcome render(const AudiogramRequest& request, const VideoExportControl& control = {});

} // namespace AudiogramEngine
