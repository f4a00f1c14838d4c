/*
 * Renders an audiogram MP4 from one audio file. `renderFile` first checks the audio's length and
 * reads its peak envelope once. A FramePipeline then draws frames on worker threads, each worker
 * with its own canvas and FrameCache, all sharing one CaptionImages. The frames go in order to an
 * Mp4Output::Writer that encodes the sound beside them. `drawFrame` layers a cached gradient, a
 * level-driven glow, the bars, the clipped title, at most one caption and the progress bar. The
 * file goes to a TemporaryTarget committed only after `finish()`, and `renderWith` turns any
 * WriteFailure into an AudiogramError.
 */
#include "video/export/AudiogramEngine.h"

#include "audio/AudioFileReader.h"
#include "video/export/AudiogramEngineDetail.h"
#include "video/export/FramePipeline.h"
#include "video/export/Mp4Output.h"
#include "video/render/CaptionFont.h"
#include "video/render/CaptionRenderer.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace {

// Each code gets its own Japanese message except encoderRefused, which breaks out to the generic
// text carrying its number, e.g. "…（Audiogramエラー2）"; a code outside the switch gets the generic
// text too.
QString audiogramText(AudiogramError::Code code) {
    switch (code) {
    case AudiogramError::audioTooShort:
        return QStringLiteral("音声が短すぎます");
    case AudiogramError::encoderRefused:
        break;
    case AudiogramError::finishFailed:
        return QStringLiteral("映像の書き出しに失敗しました");
    case AudiogramError::indexFailed:
        return QStringLiteral("合成に失敗しました");
    case AudiogramError::startFailed:
        return QStringLiteral("書き出しを開始できません");
    case AudiogramError::framesFailed:
        return QStringLiteral("映像の書き込みに失敗しました");
    case AudiogramError::trackRefused:
        return QStringLiteral("映像トラックを合成できません");
    case AudiogramError::containerRefused:
        return QStringLiteral("合成を開始できません");
    }
    // An error without a description of its own reads as the system's general one.
    return QStringLiteral("操作を完了できませんでした。（Audiogramエラー%1）").arg(int(code));
}

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

// Fractions of the frame, so for 1080 × 1920 the box is x 86.4, y 192, 907.2 wide and 307.2 high;
// captionRoom and drawFrame both use it, so the room under the title matches the lines drawn.
QRectF titleBox(double w, double h) {
    return QRectF(0.08 * w, 0.10 * h, 0.84 * w, 0.16 * h);
}

// The size scales with the frame height: 0.045 × 1920 = 86.4 for portrait.
QFont titleFont(double h) {
    return CaptionFont::font(0.045 * h, CaptionFont::Weight::heavy);
}

} // namespace

// A reason is stored only when non-empty, so an error without one has an empty userInfo.
AudiogramError::AudiogramError(Code code, const QString& reason)
    : DomainError(ErrorDomains::audiogram, int(code), audiogramText(code),
                  reason.isEmpty() ? QVariantMap() : QVariantMap{{QStringLiteral("reason"), reason}}) {}

// Step::finish and any step value not listed both fall to the finishFailed return after the
// switch.
AudiogramError AudiogramError::fromWriter(const Mp4Output::WriteFailure& failure) {
    using Mp4Output::Step;
    const QString reason = failure.reason();
    switch (failure.step()) {
    case Step::container:
        return AudiogramError(containerRefused, reason);
    case Step::videoEncoder:
        return AudiogramError(encoderRefused, reason);
    case Step::stream:
        return AudiogramError(trackRefused, reason);
    case Step::start:
        return AudiogramError(startFailed, reason);
    case Step::frames:
        return AudiogramError(framesFailed, reason);
    case Step::finish:
        break;
    case Step::index:
        return AudiogramError(indexFailed, reason);
    }
    return AudiogramError(finishFailed, reason);
}

namespace AudiogramEngine {

// The first lookup holds the lock only briefly, and `make` runs unlocked so a slow rasterisation
// never blocks other drawing threads; a null image is returned uncached, so the text is tried
// again next frame.
QImage CaptionImages::get(const QString& text, const std::function<QImage()>& make) {
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_images.constFind(text);
        if (it != m_images.constEnd())
            return *it;
    }
    const QImage image = make();
    if (image.isNull())
        return image;
    std::lock_guard lock(m_mutex);
    // `value(text, image)` keeps an entry another thread inserted meanwhile, so every thread ends
    // up drawing the first stored bitmap, not its own copy.
    return *m_images.insert(text, m_images.value(text, image));
}

QStringList CaptionImages::texts() const {
    std::lock_guard lock(m_mutex);
    return m_images.keys();
}

// Landscape and any value not listed fall to the 1920 × 1080 return.
QSize frameSize(VideoExportOptions::Aspect aspect) {
    switch (aspect) {
    case VideoExportOptions::Aspect::portrait:
        return {1080, 1920};
    case VideoExportOptions::Aspect::square:
        return {1080, 1080};
    case VideoExportOptions::Aspect::landscape:
        break;
    }
    return {1920, 1080};
}

int barCount(VideoExportOptions::Aspect aspect) {
    return aspect == VideoExportOptions::Aspect::portrait ? 40 : 56;
}

// Returns an empty list when the rate or slot count is not positive. Otherwise each slot covers
// `rate / perSecond` whole samples, so 44100 Hz at 50 per second gives 882, and at least 1 for
// rates below perSecond.
QList<float> envelope(const QString& audioPath, int perSecond) {
    AudioFileReader reader(audioPath);
    const double rate = reader.sampleRate();
    if (rate <= 0 || perSecond <= 0)
        return {};
    const int64_t perSlot = std::max<int64_t>(1, int64_t(rate) / perSecond);
    const int channels = reader.channelCount();
    constexpr int64_t block = 65536;
    // At least one buffer exists even for a zero channel count, so the pointer array handed to
    // `read` is never empty.
    std::vector<std::vector<float>> buffers(size_t(std::max(channels, 1)), std::vector<float>(block));
    std::vector<float*> pointers;
    for (auto& b : buffers)
        pointers.push_back(b.data());

    QList<float> values;
    float peak = 0;
    int64_t count = 0;
    // Ends a slot: its peak × 1.4, capped at 1, so a peak of 0.5 stores 0.7 and anything from
    // about 0.714 up stores 1.
    const auto close = [&] {
        values.append(float(std::min(double(peak) * 1.4, 1.0)));
        peak = 0;
        count = 0;
    };
    while (true) {
        const int64_t got = reader.read(pointers.data(), block);
        if (got <= 0)
            break;
        for (int64_t i = 0; i < got; ++i) {
            float m = 0;
            // A sample's level is its largest absolute value over all channels; slots run on
            // across read blocks because `count` and `peak` persist between reads.
            for (int c = 0; c < channels; ++c)
                m = std::max(m, std::abs(buffers[size_t(c)][size_t(i)]));
            peak = std::max(peak, m);
            if (++count == perSlot)
                close();
        }
    }
    // A trailing partial slot still yields a value, so 100 samples at 882 per slot give one value,
    // not none.
    if (count > 0)
        close();
    return values;
}

// Skips one leading "#" and then one "+", then reads base-16 digits. A non-hex digit or an empty
// text gives black. So does a digit that would push bits past 64, checked before the shift. Only
// the lowest 24 bits are used, so "#FF8000" gives 255, 128, 0 and "12345678" the colour of 345678.
QColor color(const QString& hex, double alpha) {
    QStringView text(hex);
    if (text.startsWith(u'#'))
        text = text.mid(1);
    if (text.startsWith(u'+'))
        text = text.mid(1);
    quint64 value = 0;
    bool valid = !text.isEmpty();
    for (const QChar c : text) {
        const int digit = c.isDigit()                ? c.unicode() - '0'
                          : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10
                          : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                                                     : -1;
        if (digit < 0 || value > (std::numeric_limits<quint64>::max() >> 4)) {
            valid = false;
            break;
        }
        value = (value << 4) | quint64(digit);
    }
    if (!valid)
        value = 0;
    QColor out = QColor::fromRgb(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
    out.setAlphaF(float(clamp01(alpha)));
    return out;
}

// `top` ends at the bottom of the last title line that starts inside the title box, capped at the
// box's bottom. The line count is the number of newlines plus one. Without a title `top` stays 0,
// giving a room 0.93 × 1920 = 1785.6 high in portrait.
QRectF captionRoom(const AudiogramRequest& request, QSize frame) {
    const double w = frame.width();
    const double h = frame.height();
    double top = 0;
    if (!request.title.isEmpty()) {
        // The lines the title draws: from the top of its box, cut at the box's bottom.
        const QRectF box = titleBox(w, h);
        const QFontMetricsF metrics(titleFont(h));
        double y = box.top();
        for (qsizetype lines = request.title.count(u'\n') + 1; lines > 0 && y < box.bottom(); --lines) {
            top = std::min(y + metrics.height(), box.bottom());
            y += metrics.lineSpacing();
        }
    }
    return QRectF(0, top, w, progressTop * h - top);
}

// The cache is rebuilt only when the canvas size or format changes. A FrameCache must therefore
// serve one request only, or its background and caption room go stale.
void drawFrame(QImage& canvas, const AudiogramRequest& request, const QList<float>& envelope, double t,
               double duration, FrameCache& cache) {
    const double w = canvas.width();
    const double h = canvas.height();
    // The gradient is the same in every frame: drawn once, then copied.
    if (cache.background.size() != canvas.size() || cache.background.format() != canvas.format()) {
        cache.captionRoom = captionRoom(request, canvas.size());
        cache.background = QImage(canvas.size(), canvas.format());
        QPainter bp(&cache.background);
        QLinearGradient background(0, 0, 0, h);
        background.setColorAt(0, color(request.backgroundTopHex));
        background.setColorAt(1, color(request.backgroundBottomHex));
        bp.fillRect(QRectF(0, 0, w, h), background);
    }
    // One copy of the whole buffer is enough because the check above guarantees the same size and
    // format, hence the same bytes per line.
    std::memcpy(canvas.bits(), cache.background.constBits(), size_t(canvas.sizeInBytes()));

    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);

    double level = 0;
    if (!envelope.isEmpty()) {
        // The slot is floor(t × 50), so t = 1.234 reads slot 61. Times past the envelope's end
        // reuse its last value, and an empty envelope leaves the level at 0.
        const auto index = qsizetype(std::floor(t * envelopeSlotsPerSecond));
        level = envelope[std::clamp<qsizetype>(index, 0, envelope.size() - 1)];
    }

    const QPointF centre(0.5 * w, 0.5 * h);
    const double glowRadius = 0.45 * std::min(w, h);
    QRadialGradient glow(centre, glowRadius);
    // The centre's alpha runs from 0.1 in silence to 0.26 at full level, fading to transparent at
    // the radius.
    glow.setColorAt(0, color(request.barColorHex, 0.1 + 0.16 * level));
    glow.setColorAt(1, color(request.barColorHex, 0));
    // Beyond its radius the glow is transparent: only its square is filled.
    p.fillRect(QRectF(centre.x() - glowRadius, centre.y() - glowRadius, 2 * glowRadius, 2 * glowRadius),
               glow);

    // Bars are centred in 86% of the width. For portrait, 1080 wide with 40 bars, each slot is
    // 23.22, each bar 12.771 wide, and the first starts at x ≈ 80.82. A bar is never shorter than
    // its width, so silence draws circles. The sine's phase differs per bar, so bars at the same
    // level still differ in height.
    const int n = barCount(request.aspect);
    const double region = 0.86 * w;
    const double slot = region / n;
    const double barWidth = 0.55 * slot;
    const double radius = 0.5 * barWidth;
    // With a title the bars grow less, 0.28 rather than 0.34 of the height at full level, leaving
    // room for the title.
    const double factor = request.title.isEmpty() ? 0.34 : 0.28;
    QPainterPath bars;
    bars.setFillRule(Qt::WindingFill);
    for (int k = 0; k < n; ++k) {
        const double s = std::sin(6 * t + 0.7 * k);
        const double height = std::max(barWidth, barWidth + level * h * factor * (0.65 * std::abs(s) + 0.35));
        const double x = slot * k + (w - region) / 2 + slot / 2 - radius;
        bars.addRoundedRect(QRectF(x, 0.5 * h - height / 2, barWidth, height), radius, radius);
    }
    p.fillPath(bars, color(request.barColorHex));

    if (!request.title.isEmpty()) {
        const QRectF box = titleBox(w, h);
        const QFont font = titleFont(h);
        const QFontMetricsF metrics(font);
        p.save();
        p.setClipRect(box);
        p.setFont(font);
        p.setPen(Qt::white);
        double y = box.top();
        // Lines are each elided to the box width and stop once a line would start below the box;
        // this is the same rule captionRoom uses.
        for (const QString& line : request.title.split(u'\n')) {
            if (y >= box.bottom())
                break;
            const QString shown = metrics.elidedText(line, Qt::ElideRight, box.width());
            p.drawText(QRectF(box.left(), y, box.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                       shown);
            y += metrics.lineSpacing();
        }
        p.restore();
    }

    // Only the first cue whose half-open span [start, start + duration) holds t is drawn, hence
    // the break. Its bitmap is keyed by text alone, at the largest size that fits the caption
    // room.
    for (const AudiogramCue& cue : request.captions) {
        if (!(cue.start <= t && t < cue.start + cue.duration))
            continue;
        const QRectF& room = cache.captionRoom;
        const QImage image = cache.captions->get(cue.text, [&] {
            const double fontSize = CaptionRenderer::fittingFontSize(
                cue.text, request.telop, h * request.telop.fontScale, 0.9 * w, std::nullopt, room.size());
            return CaptionRenderer::image(cue.text, request.telop, fontSize, 0.9 * w, std::nullopt, QImage());
        });
        if (!image.isNull()) {
            const TelopStyle& telop = request.telop;
            double x = 0.5 * w;
            double y = telop.position == TelopStyle::Position::top      ? 0.12 * h
                       : telop.position == TelopStyle::Position::center ? 0.5 * h
                                                                        : 0.88 * h;
            // A custom position replaces the preset anchor; each fraction is clamped to 0…1 of the
            // frame.
            if (telop.customPos) {
                x = clamp01(telop.posX) * w;
                y = clamp01(telop.posY) * h;
            }
            p.drawImage(CaptionRenderer::placedOrigin(QSizeF(image.size()), QPointF(x, y), room), image);
        }
        break;
    }

    // A non-positive duration shows an empty bar; t beyond the duration shows a full one.
    const double progress = duration > 0 ? std::min(t / duration, 1.0) : 0;
    const QRectF track(0.08 * w, progressTop * h, 0.84 * w, 4);
    p.fillRect(track, color(QStringLiteral("#FFFFFF"), 0.18));
    p.fillRect(QRectF(track.left(), track.top(), 0.84 * w * progress, 4), color(request.barColorHex));
}

namespace {

// The whole render; failures of writing the file are WriteFailures still.
ExportOutcome renderFile(const AudiogramRequest& request, const VideoExportControl& control,
                         RenderHooks hooks) {
    // The negated test also rejects a NaN duration, which `duration <= shortestAudio` would let
    // through.
    const double duration = AudioFileReader(request.audioPath).duration();
    if (!(duration > shortestAudio))
        throw AudiogramError(AudiogramError::audioTooShort);
    const QList<float> levels = envelope(request.audioPath);

    Mp4Output::SoundSource sound(request.audioPath);
    const QSize size = frameSize(request.aspect);
    // At 30 fps and 48000 Hz, 10.05 s gives 301 frames and a sound limit of 481600 samples, so the
    // sound ends with the last picture.
    const int64_t frames = std::max<int64_t>(1, int64_t(duration * Mp4Output::framesPerSecond));
    const int64_t soundLimit = frames * Mp4Output::sampleRate / Mp4Output::framesPerSecond;

    // The writer lives in the inner block so it is destroyed before commit(); a return from inside
    // the block skips commit().
    Mp4Output::TemporaryTarget target(request.outputPath);
    {
        Mp4Output::VideoSettings video;
        video.size = size;
        video.indexAtStart = true;
        video.tap = std::move(hooks.tap);
        Mp4Output::AudioSettings audio;
        audio.bitRate = VideoExportOptions::audioBitrate(request.audio);
        audio.encoder = hooks.audioEncoder;
        // A sound the file cannot take leaves the audiogram silent; the picture is still whole.
        Mp4Output::Writer writer(target.path(), video,
                                 sound.hasSound() ? std::optional(audio) : std::nullopt);
        // The writer may end up without audio even when the file has sound; the source is started
        // only when the writer takes it.
        if (writer.hasAudio()) {
            sound.start();
            writer.startSound(sound, soundLimit);
        }

        // Frames are drawn side by side, each thread on a canvas of its own; the caption bitmaps are shared.
        struct Painter {
            QImage canvas;
            FrameCache cache;
            SwsContext* sws = nullptr;
            ~Painter() { sws_freeContext(sws); }
        };
        const int workers = FramePipeline::defaultWorkers();
        // One store replaces each cache's default, so a caption is rasterised once for all workers
        // rather than once per worker.
        const auto captions = std::make_shared<CaptionImages>();
        std::vector<std::unique_ptr<Painter>> painters;
        for (int w = 0; w < workers; ++w) {
            painters.push_back(std::make_unique<Painter>());
            painters.back()->cache.captions = captions;
        }
        FramePipeline pipeline(
            frames, size, workers, [](int64_t) { return nullptr; },
            [&](int64_t i, FramePipeline::Input*, AVFrame* out, int worker) {
                Painter& painter = *painters[size_t(worker)];
                // Each worker makes its canvas on its first frame; drawFrame then fills its own
                // background cache for that size.
                if (painter.canvas.isNull())
                    painter.canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
                drawFrame(painter.canvas, request, levels, double(i) / Mp4Output::framesPerSecond, duration,
                          painter.cache);
                Mp4Output::imageToFrame(painter.canvas, out, painter.sws);
            });
        // Frames come back in index order and pts counts frames. A null frame from the pipeline
        // ends the run as a cancel, and progress is reported at frames 0, 15, 30 and so on.
        for (int64_t i = 0; i < frames; ++i) {
            if (control.cancel && control.cancel->load())
                return ExportOutcome::cancelled;
            AVFrame* frame = pipeline.next();
            if (!frame)
                return ExportOutcome::cancelled;
            frame->pts = i;
            writer.sendVideo(frame);
            if (control.progress && i % 15 == 0)
                control.progress(double(i) / double(frames));
        }
        // Checked once more so a cancel during the last frame still skips finish() and commit().
        if (control.cancel && control.cancel->load())
            return ExportOutcome::cancelled;
        writer.finish();
    }
    target.commit();
    if (control.progress)
        control.progress(1.0);
    return ExportOutcome::completed;
}

} // namespace

// Default hooks: no picture tap and the "aac" sound encoder.
ExportOutcome render(const AudiogramRequest& request, const VideoExportControl& control) {
    return renderWith(request, control, {});
}

// Only WriteFailures are translated; other exceptions, such as those from reading the audio, pass
// through unchanged.
ExportOutcome renderWith(const AudiogramRequest& request, const VideoExportControl& control,
                         RenderHooks hooks) {
    try {
        return renderFile(request, control, std::move(hooks));
    } catch (const Mp4Output::WriteFailure& failure) {
        throw AudiogramError::fromWriter(failure);
    }
}

} // namespace AudiogramEngine
