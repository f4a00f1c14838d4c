/*
 * Loads a preset's file on a worker pool and plays it through one output stream, with a generation
 * counter deciding whether a finished load may still start. toggle() raises the generation and
 * sets playingID at once, begin() drops stale or empty results, and a single-shot timer stops the
 * preview after its length.
 */
#include "editor/SoundPreviewPlayer.h"

#include "audio/AudioFileReader.h"
#include "platform/AudioDevices.h"
#include "platform/BackgroundWork.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <vector>

// The whole sound, deinterleaved, and how far the device has played it.
struct SoundPreviewPlayer::Sound {
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;
    int64_t frames = 0;
    // Frames already handed to the device; only the callback advances it, so relaxed order
    // suffices there.
    std::atomic<int64_t> position{0}; // device thread writes, main thread may read
};

namespace {

std::shared_ptr<SoundPreviewPlayer::Sound> load(const QString& path);

} // namespace

SoundPreviewPlayer::SoundPreviewPlayer(QObject* parent) : QObject(parent) {}

SoundPreviewPlayer::~SoundPreviewPlayer() {
    // Waits for a load still running on the pool before the stream is closed.
    m_loader.waitForDone();
    ++m_generation;
    if (m_stream) {
        m_stream->close();
    }
}

void SoundPreviewPlayer::setPlayingID(const QUuid& id) {
    if (m_playingID != id) {
        m_playingID = id;
        emit playingIDChanged(id);
    }
}

void SoundPreviewPlayer::stop() {
    ++m_generation;
    if (m_stream) {
        m_stream->close();
        m_stream.reset();
    }
    m_sound.reset();
    setPlayingID(QUuid());
}

void SoundPreviewPlayer::toggle(const QUuid& presetID, const QString& filePath) {
    // A second toggle of the previewing preset stops it; with nothing playing, even a null id
    // starts a load.
    if (!m_playingID.isNull() && m_playingID == presetID) {
        stop();
        return;
    }
    stop();
    const quint64 generation = ++m_generation;
    setPlayingID(presetID);
    runInBackground(
        m_loader, this, [filePath] { return load(filePath); },
        [this, generation, presetID](BackgroundOutcome<std::shared_ptr<Sound>> outcome) {
            begin(generation, presetID, outcome.value ? *outcome.value : nullptr);
        });
}

void SoundPreviewPlayer::begin(quint64 generation, const QUuid& presetID, std::shared_ptr<Sound> sound) {
    // A later toggle or stop raised m_generation, so this load's result is discarded.
    if (generation != m_generation) {
        return;
    }
    if (!sound || sound->frames <= 0) {
        setPlayingID(QUuid());
        return;
    }
    try {
        AudioStreamRequest request;
        request.sampleRate = sound->sampleRate;
        request.channels = 2;
        Sound* s = sound.get();
        m_stream = AudioDevices::openOutput(request, [s](const AudioBufferView& buffer, qint64) {
            const int64_t at = s->position.load(std::memory_order_relaxed);
            // Once position reaches frames, n is zero and the callback leaves the buffer
            // untouched.
            const int64_t n = std::min<int64_t>(buffer.frameCount, s->frames - at);
            if (n <= 0) {
                return;
            }
            const int sourceChannels = int(s->channels.size());
            for (int c = 0; c < buffer.channelCount; ++c) {
                // Output channel c reads source channel min(c, last): a mono file feeds both
                // output channels, and further source channels are not played.
                const float* from = s->channels[size_t(std::min(c, sourceChannels - 1))].data() + at;
                std::copy(from, from + n, buffer.channels[c]);
            }
            s->position.store(at + n, std::memory_order_relaxed);
        });
        // m_sound keeps the buffer alive while the callback holds its raw pointer; stop() closes
        // the stream before releasing it.
        m_sound = sound;
        m_stream->start();
    } catch (const std::exception&) {
        m_stream.reset();
        m_sound.reset();
        setPlayingID(QUuid());
        return;
    }
    emit started(presetID);
    const double seconds = double(sound->frames) / sound->sampleRate;
    QPointer<SoundPreviewPlayer> self(this);
    // Example: a 2.0 s sound schedules the check at 2150 ms; it stops only if the same preset and
    // generation are still current.
    QTimer::singleShot(int((seconds + 0.15) * 1000), this, [self, presetID, generation] {
        if (self && self->m_playingID == presetID && self->m_generation == generation) {
            self->stop();
        }
    });
}

namespace {

std::shared_ptr<SoundPreviewPlayer::Sound> load(const QString& path) {
    try {
        AudioFileReader reader(path);
        auto sound = std::make_shared<SoundPreviewPlayer::Sound>();
        sound->sampleRate = reader.sampleRate();
        const int channels = std::max(1, reader.channelCount());
        // At most maxSeconds of frames are read; at 48000 Hz that is 28 800 000 frames per
        // channel.
        const int64_t frames = std::min<int64_t>(
            reader.frameCount(), int64_t(SoundPreviewPlayer::maxSeconds * reader.sampleRate()));
        sound->channels.assign(size_t(channels), std::vector<float>(size_t(std::max<int64_t>(frames, 0))));
        std::vector<float*> pointers;
        for (auto& c : sound->channels) {
            pointers.push_back(c.data());
        }
        int64_t done = 0;
        while (done < frames) {
            std::vector<float*> at;
            for (float* p : pointers) {
                at.push_back(p + done);
            }
            const int64_t got = reader.read(at.data(), std::min<int64_t>(65536, frames - done));
            // A read of nothing ends the loop early; frames then holds only what was read.
            if (got <= 0) {
                break;
            }
            done += got;
        }
        sound->frames = done;
        return sound;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace
