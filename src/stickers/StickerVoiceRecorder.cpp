/*
 * Records the default input into one AAC take per start(). The device-thread callback only copies
 * each buffer into a preallocated slot of the Capture ring. The main-thread meter tick drains the
 * ring into the writer, resampling when the device's rate differs, and derives elapsed and a level
 * from what it drained. stop() stops the stream, drains what is left, flushes the resampler and
 * finishes the file. Failures to start set lastError. Failures while writing set takeFailure and
 * drop the writer, so later samples are discarded.
 */
#include "stickers/StickerVoiceRecorder.h"

#include "audio/AudioFileWriter.h"
#include "audio/Resampler.h"
#include "audio/VectorOps.h"
#include "platform/AppPaths.h"
#include "platform/AudioDevices.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Slots of the capture ring at least (more when the device's buffers are small): seconds of input.
constexpr size_t ringSlots = 192;

} // namespace

StickerVoiceRecorder::StickerVoiceRecorder(QObject* parent) : QObject(parent) {
    m_timer.setInterval(meterIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StickerVoiceRecorder::tick);
}

StickerVoiceRecorder::~StickerVoiceRecorder() {
    m_timer.stop();
    if (m_stream) {
        m_stream->close();
    }
}

float StickerVoiceRecorder::levelForPeakDecibels(double decibels) {
    if (std::isnan(decibels)) {
        return 0;
    }
    // Example: -20 dB gives 0.6, -50 dB or below gives 0, and anything at or over 0 dB gives 1.
    return static_cast<float>(std::clamp((decibels + 50.0) / 50.0, 0.0, 1.0));
}

bool StickerVoiceRecorder::start() {
    // A second start keeps the running take and reports success.
    if (m_isRecording) {
        return true;
    }
    // The path is chosen before anything is opened, so a failed start can remove the file.
    const QString path =
        QDir(AppPaths::temporaryFolder())
            .filePath(QStringLiteral("sticker-voice-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a"));
    std::unique_ptr<AudioStream> stream;
    std::unique_ptr<AudioFileWriter> writer;
    std::unique_ptr<Resampler> resampler;
    // The capture callback finds the ring through this holder, filled once the stream is open (and so its
    // buffer size known) and before it starts; the holder lives as long as the stream.
    auto capture = std::make_unique<Capture>();
    try {
        AudioStreamRequest request;
        request.sampleRate = sampleRate;
        request.channels = 1;
        request.bufferFrames = bufferFrames;
        Capture* holder = capture.get();
        stream = AudioDevices::openInput(request, [holder](const AudioBufferView& buffer, qint64) {
            SpscRing<Slot>* ring = holder->ring.get();
            // Until the ring is made below, or whenever it is full, no slot is given and the
            // buffer is dropped without blocking the device thread.
            Slot* slot = ring ? ring->beginWrite() : nullptr;
            if (!slot || buffer.channelCount < 1) {
                return; // the main thread fell behind by seconds: this buffer is lost
            }
            // Capped at slotFrames so the copy never overruns the slot.
            const int frames = std::min(buffer.frameCount, holder->slotFrames);
            std::memcpy(slot->samples.data(), buffer.channels[0], sizeof(float) * size_t(frames));
            slot->frames = frames;
            ring->commitWrite();
        });
        // One slot per device buffer, with room to spare in each; three seconds of them at least.
        const double deviceRate = stream->format().sampleRate;
        // A device that reports no buffer size is taken to use the requested 1,024 frames.
        const int deviceBuffer =
            stream->format().bufferFrames > 0 ? stream->format().bufferFrames : bufferFrames;
        // Example: a 512-frame device gives 2,048-frame slots, and a 4,096-frame device gives
        // 8,192-frame slots.
        const int slotFrames = std::max(deviceBuffer, bufferFrames) * 2;
        // Example: 48,000 Hz with 256-frame buffers needs 3 × 48,000 / 256 = 562.5, truncated to
        // 562, plus 1, so 563 slots. 44,100 Hz with 1,024 frames needs 130, so 192 is used.
        const size_t slotCount = std::max<size_t>(ringSlots, size_t(3.0 * deviceRate / deviceBuffer) + 1);
        capture->slotFrames = slotFrames;
        capture->ring = std::make_unique<SpscRing<Slot>>(slotCount, [slotFrames] {
            return Slot{std::vector<float>(size_t(slotFrames)), 0};
        });
        if (deviceRate != sampleRate) {
            resampler = std::make_unique<Resampler>(deviceRate, sampleRate, 1);
        }
        // The writer is made before the stream starts, so a file that cannot be created aborts the
        // start with nothing captured.
        writer = std::make_unique<AudioFileWriter>(path, AudioFileSettings::m4a(sampleRate, 1, bitRate));
        stream->start();
    } catch (const std::exception& error) {
        if (stream) {
            stream->close();
        }
        writer.reset();
        QFile::remove(path);
        fail(QStringLiteral("録音を開始できませんでした: ") + errorText(error));
        return false;
    }
    // Members are replaced only after every step succeeded, so a failed start leaves the previous
    // take's path and state as they were.
    m_stream = std::move(stream);
    m_capture = std::move(capture);
    m_takeFailure.reset();
    m_writer = std::move(writer);
    m_resampler = std::move(resampler);
    m_path = path;
    m_isRecording = true;
    m_elapsed = 0;
    m_levels.clear();
    m_lastLevel = 0;
    m_timer.start();
    emit changed();
    return true;
}

void StickerVoiceRecorder::fail(const QString& text) {
    m_lastError = text;
    emit changed();
}

void StickerVoiceRecorder::writeSamples(const float* samples, int64_t frames) {
    // After a write failure the writer is gone, so the rest of the take is read from the ring and
    // discarded.
    if (!m_writer || frames <= 0) {
        return;
    }
    if (!m_resampler) {
        const float* channels[] = {samples};
        m_writer->write(channels, frames);
        return;
    }
    const int64_t capacity = m_resampler->outputCapacityFor(frames);
    // Reallocated only when too small; otherwise the buffer is reused.
    if (m_converted.capacity() < capacity) {
        m_converted = AudioBuffer(1, capacity, sampleRate);
    }
    const float* input[] = {samples};
    const int64_t out = m_resampler->process(input, frames, m_converted.data(), capacity);
    m_writer->write(m_converted.data(), out);
}

void StickerVoiceRecorder::drain() {
    SpscRing<Slot>* ring = m_capture ? m_capture->ring.get() : nullptr;
    if (!ring) {
        return;
    }
    // The value stays at -1 when no slot was read, so the level keeps its previous value.
    float peak = -1;
    try {
        while (Slot* slot = ring->beginRead()) {
            peak = std::max(peak, VectorOps::maxMagnitude(slot->samples.data(), slot->frames));
            writeSamples(slot->samples.data(), slot->frames);
            ring->commitRead();
        }
    } catch (const std::exception& error) {
        // The file can take no more (a full disk): the take is lost, and says so when it stops.
        m_writer.reset();
        m_takeFailure = QStringLiteral("録音を保存できませんでした: ") + errorText(error);
    }
    if (peak >= 0) {
        // A silent peak of 0 maps to -160 dB instead of taking log10(0). A peak of 0.1 is -20 dB,
        // which gives a level of 0.6.
        m_lastLevel = levelForPeakDecibels(peak > 0 ? 20.0 * std::log10(double(peak)) : -160.0);
    }
    if (m_writer) {
        // Counting written frames keeps elapsed in 44,100 Hz time even when the input is
        // resampled.
        m_elapsed = double(m_writer->framesWritten()) / sampleRate;
    }
}

void StickerVoiceRecorder::tick() {
    if (!m_isRecording) {
        return;
    }
    drain();
    // Appends one level per tick, repeating the previous one when nothing new arrived.
    m_levels.append(m_lastLevel);
    emit changed();
}

std::optional<QString> StickerVoiceRecorder::stop() {
    m_timer.stop();
    if (m_isRecording) {
        if (m_stream) {
            // Stopping first means no buffer arrives after the final drain.
            m_stream->stop();
        }
        drain();
        try {
            if (m_writer && m_resampler) {
                std::vector<float> tail(4096);
                float* out[] = {tail.data()};
                // Flushes the resampler's held tail in 4,096-frame chunks until it yields nothing.
                for (int64_t n = 0; (n = m_resampler->flush(out, int64_t(tail.size()))) > 0;) {
                    const float* in[] = {tail.data()};
                    m_writer->write(in, n);
                }
            }
            if (m_writer) {
                m_writer->finish();
                // Recomputed so the final elapsed includes the flushed tail.
                m_elapsed = double(m_writer->framesWritten()) / sampleRate;
            }
        } catch (const std::exception& error) {
            m_takeFailure = QStringLiteral("録音を保存できませんでした: ") + errorText(error);
        }
        if (m_stream) {
            m_stream->close();
        }
        m_stream.reset();
        m_writer.reset();
        m_resampler.reset();
        // The capture holder is released only after the stream is closed, because the callback
        // reads it.
        m_capture.reset();
        m_isRecording = false;
        emit changed();
    }
    // Returns the path of the last successful start, even when no take was running.
    return m_path;
}
