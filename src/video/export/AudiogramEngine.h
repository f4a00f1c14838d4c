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
// the same file in the same pass (there is no separate silent picture file to join afterwards); the file's
// index is moved to its start when it is closed, for playing over the network. A sound the file cannot
// take leaves it silent. Captions are the caption renderer's own bitmaps (CaptionRenderer::image),
// rasterised once per text and run (threads that miss the same text at once may each rasterise it).
//
// The file is written at a hidden temporary name beside `outputPath` and renamed over it only when whole:
// a failure or a cancel leaves a file already at the target as it was and no partial file.
//
// Threads: render() is called on a worker thread (a minute of sound takes seconds) and encodes the
// pictures there and the sound beside them on a thread of the writer's; the frames are drawn a few ahead on
// the threads of a FramePipeline, each on a canvas of its own. The progress operation is called on the
// calling thread every 15th frame with i / n, then with 1 once the file is in place. The cancel flag is read
// before every frame.

#include "audio/ExportEngine.h"
#include "model/TelopStyle.h"
#include "model/VideoExportOptions.h"
#include "platform/DomainError.h"
#include "video/export/Mp4Output.h"
#include "video/export/VideoExportEngine.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace ErrorDomains {
inline const QString audiogram = QStringLiteral("Audiogram");
} // namespace ErrorDomains

// Failures of the audiogram's own making (domain "Audiogram"); failures of reading the sound pass through
// unchanged. The writing steps of the file have codes of their own; FFmpeg's words for such a failure are
// kept in userInfo["reason"].
class AudiogramError : public DomainError {
public:
    enum Code {
        audioTooShort = 1,  // "音声が短すぎます"
        encoderRefused = 2, // the picture encoder cannot be opened (no text of its own)
        finishFailed = 3,   // "映像の書き出しに失敗しました": the file could not be finished
        indexFailed = 4,    // "合成に失敗しました": the file's index could not be written
        startFailed = 6,    // "書き出しを開始できません"
        framesFailed = 7, // "映像の書き込みに失敗しました": a picture or sound could not be written
        trackRefused = 8, // "映像トラックを合成できません": a stream could not be added to the file
        containerRefused = 9 // "合成を開始できません": no MP4 muxer
    };
    explicit AudiogramError(Code code, const QString& reason = {});

    // The error of the writer's failing step.
    static AudiogramError fromWriter(const Mp4Output::WriteFailure& failure);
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
inline constexpr double progressTop = 0.93;  // the progress bar's top edge, a fraction of the height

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

// The caption bitmaps of one run by text, shared by the threads that draw its frames (a text the renderer
// cannot draw is tried again on its next frame). Any thread.
class CaptionImages {
public:
    // The bitmap of `text`, rasterised with `make` on its first use (outside the lock: two threads that
    // miss the same text at once may both rasterise it; the first result kept wins).
    QImage get(const QString& text, const std::function<QImage()>& make);
    QStringList texts() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QImage> m_images;
};

// What the frames of one drawing thread share: the run's caption bitmaps and the background gradient of
// the canvas size.
struct FrameCache {
    std::shared_ptr<CaptionImages> captions = std::make_shared<CaptionImages>();
    QImage background;
    QRectF captionRoom; // captionRoom() for the background's size
};

// Where a caption may lie in a frame of `frame`: the whole width, from below the lines the title draws
// (the top of the frame without a title) down to the progress bar. A caption is drawn at the largest font
// size up to the style's at which it fits, centred on its anchor and moved the least that keeps it inside.
QRectF captionRoom(const AudiogramRequest& request, QSize frame);

// Draws the frame at `t` seconds of a `duration`-second audiogram onto `canvas` (any size; the geometry
// scales with it; Format_ARGB32_Premultiplied).
void drawFrame(QImage& canvas, const AudiogramRequest& request, const QList<float>& envelope, double t,
               double duration, FrameCache& cache);

// Writes the audiogram of `request.audioPath` to `request.outputPath`, its index at the start of the file.
// Throws AudiogramError (audio of 0.1 s or less, a failing step of writing the file), MediaError or
// VideoExportError (the audio cannot be read); the target is then untouched. A sound the file cannot take
// leaves it without sound.
ExportOutcome render(const AudiogramRequest& request, const VideoExportControl& control = {});

} // namespace AudiogramEngine
