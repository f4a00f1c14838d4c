/*
 * Plays one buffer once through a two-channel output opened at the buffer's own rate. The render
 * callback reads a Shared block through a raw pointer, copies frames out of it and publishes an
 * atomic position and an end flag. The main-thread timer turns these into currentTime, and stops
 * playback once the end flag is up. stop() closes the stream before it releases the Shared block,
 * so the callback never reads a freed buffer.
 */
#include "stickers/StickerPreviewPlayer.h"

#include "platform/AudioDevices.h"

#include <algorithm>
#include <cstring>

StickerPreviewPlayer::StickerPreviewPlayer(QObject* parent) : QObject(parent) {
    m_timer.setInterval(tickIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StickerPreviewPlayer::tick);
}

StickerPreviewPlayer::~StickerPreviewPlayer() {
    m_timer.stop();
    if (m_stream) {
        m_stream->close();
    }
}

void StickerPreviewPlayer::play(AudioBuffer&& buffer) {
    stop();
    // A zero rate would divide by zero in the duration and in tick(). With no channel, the
    // callback's last-channel index would be -1.
    if (buffer.sampleRate() <= 0 || buffer.channelCount() < 1) {
        return;
    }
    auto shared = std::make_shared<Shared>();
    shared->buffer = std::move(buffer);
    // For example, 88,200 frames at 44,100 Hz give 2.0 seconds.
    m_duration = double(shared->buffer.frameLength()) / shared->buffer.sampleRate();

    std::unique_ptr<AudioStream> stream;
    try {
        AudioStreamRequest request;
        request.sampleRate = shared->buffer.sampleRate();
        request.channels = 2;
        Shared* state = shared.get();
        stream = AudioDevices::openOutput(request, [state](const AudioBufferView& out, qint64) {
            const AudioBuffer& source = state->buffer;
            const int64_t at = state->position.load(std::memory_order_relaxed);
            // Frames still unread, clamped to what the device asked for. With 1,000 left and 512
            // asked, 512 are copied; once at the end this is 0 and nothing is copied.
            const int64_t frames = std::clamp<int64_t>(source.frameLength() - at, 0, out.frameCount);
            for (int c = 0; c < out.channelCount && frames > 0; ++c) {
                // Outputs beyond the source's channels repeat its last channel, so a mono buffer
                // fills both sides.
                const int from = std::min(c, source.channelCount() - 1);
                std::memcpy(out.channels[c], source.channel(from) + at, sizeof(float) * size_t(frames));
            }
            state->position.store(at + frames, std::memory_order_release);
            if (at + frames >= source.frameLength()) {
                state->reachedEnd.store(true, std::memory_order_release);
            }
        });
        // Returns before anything is published, so isPlaying stays false.
        if (stream->format().sampleRate != shared->buffer.sampleRate()) {
            stream->close();
            return;
        }
        stream->start();
    } catch (const std::exception&) {
        // An output that cannot start: nothing plays.
        if (stream) {
            stream->close();
        }
        return;
    }
    m_shared = std::move(shared);
    m_stream = std::move(stream);
    m_isPlaying = true;
    m_currentTime = 0;
    m_timer.start();
    emit changed();
}

void StickerPreviewPlayer::stop() {
    m_timer.stop();
    if (m_stream) {
        m_stream->close(); // returns after the last callback: the buffer may go now
        m_stream.reset();
    }
    m_shared.reset();
    if (m_isPlaying) {
        m_isPlaying = false;
        emit changed();
    }
}

void StickerPreviewPlayer::tick() {
    if (!m_isPlaying || !m_shared) {
        return;
    }
    if (m_shared->reachedEnd.load(std::memory_order_acquire)) {
        // The playhead lands exactly on the duration rather than on the last polled position.
        m_currentTime = m_duration;
        stop();
        emit changed();
        return;
    }
    const double rate = m_shared->buffer.sampleRate();
    const double position = double(m_shared->position.load(std::memory_order_acquire)) / rate;
    const double time = std::min(position, m_duration);
    // Emits only when the position moved.
    if (time != m_currentTime) {
        m_currentTime = time;
        emit changed();
    }
}
