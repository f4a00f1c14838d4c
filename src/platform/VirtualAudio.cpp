/*
 * Simulates audio devices and streams for running without hardware. A process-wide configuration
 * of device list, pace and output tap sits behind one mutex, and streams receive their pace,
 * source and tap when they are constructed. Input sources write samples computed from the absolute
 * frame position, so the result does not depend on buffer size. A VirtualAudioStream feeds buffers
 * to the base stream's process() either from its own clock thread (real time or as fast as
 * possible) or, in manual pace, only through step() between start() and stop().
 */
#include "platform/VirtualAudio.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

std::mutex g_mutex; // guards the configuration below; never taken on a device thread
QList<VirtualAudioDevice> g_devices;
// The standard list is built lazily once; after setDevices even an empty list stays as set.
bool g_devicesScripted = false;
// Empty means the pace is read from the environment on each call.
std::optional<VirtualPace> g_pace;
AudioRenderCallback g_outputTap;

// Output has id 1 and input id 2; the input plays 440 Hz on its first channel and 660 Hz on its
// second at amplitude 0.25.
QList<VirtualAudioDevice> standardDevices() {
    VirtualAudioDevice output;
    output.info.id = 1;
    output.info.name = QStringLiteral("仮想出力");
    output.info.outputChannels = 2;
    output.info.isDefaultOutput = true;
    output.info.preferredSampleRate = 48000;
    VirtualAudioDevice input;
    input.info.id = 2;
    input.info.name = QStringLiteral("仮想入力");
    input.info.inputChannels = 2;
    input.info.isDefaultInput = true;
    input.info.preferredSampleRate = 48000;
    input.source = VirtualAudio::sineSource({440.0, 660.0}, 0.25f, 48000);
    return {output, input};
}

VirtualPace paceFromEnvironment() {
    // Anything other than "fast" (trimmed, any case), including an unset variable, gives real
    // time.
    const QString name = qEnvironmentVariable("ZS_VIRTUAL_AUDIO_PACE").trimmed().toLower();
    return name == QStringLiteral("fast") ? VirtualPace::asFastAsPossible : VirtualPace::realTime;
}

} // namespace

namespace VirtualAudio {

VirtualInputSource sineSource(QList<double> frequencies, float amplitude, double sampleRate) {
    // Phase advance per frame in radians: 440 Hz at 48000 gives about 0.0576; a non-positive rate
    // gives 0, which leaves that channel unwritten.
    std::vector<double> steps;
    for (double f : frequencies) {
        steps.push_back(sampleRate > 0 ? 2.0 * std::numbers::pi * f / sampleRate : 0.0);
    }
    return [steps, amplitude](const AudioBufferView& buffer, qint64 framePosition) {
        // Channels beyond the frequency list are left as the buffer held them; deliverOne zeroes
        // them first, so they are silent.
        const int n = std::min<int>(buffer.channelCount, int(steps.size()));
        for (int c = 0; c < n; ++c) {
            if (steps[size_t(c)] == 0.0) {
                continue;
            }
            float* out = buffer.channels[c];
            for (int i = 0; i < buffer.frameCount; ++i) {
                // The phase from the absolute frame keeps a long run exact (no drift from summing steps).
                const double phase =
                    std::fmod(steps[size_t(c)] * double(framePosition + i), 2.0 * std::numbers::pi);
                out[i] = amplitude * float(std::sin(phase));
            }
        }
    };
}

VirtualInputSource samplesSource(QList<QVector<float>> channels, bool loop) {
    return [channels = std::move(channels), loop](const AudioBufferView& buffer, qint64 framePosition) {
        // Channels beyond the list, or with no samples, are left untouched; without looping,
        // writing stops at the end of the samples and the rest stays as it was.
        const int n = std::min<int>(buffer.channelCount, int(channels.size()));
        for (int c = 0; c < n; ++c) {
            const QVector<float>& samples = channels[c];
            const qint64 length = samples.size();
            if (length == 0) {
                continue;
            }
            float* out = buffer.channels[c];
            for (int i = 0; i < buffer.frameCount; ++i) {
                qint64 at = framePosition + i;
                if (loop) {
                    // Example: length 100, frame 250 reads sample 50.
                    at %= length;
                } else if (at >= length) {
                    break;
                }
                out[i] = samples[at];
            }
        }
    };
}

VirtualInputSource noiseSource(float amplitude, quint32 seed) {
    return [amplitude, seed](const AudioBufferView& buffer, qint64 framePosition) {
        for (int c = 0; c < buffer.channelCount; ++c) {
            float* out = buffer.channels[c];
            for (int i = 0; i < buffer.frameCount; ++i) {
                // A hash of (seed, channel, frame): the same noise whatever the buffer size.
                quint64 x = (quint64(seed) << 40) ^ (quint64(c) << 32) ^ quint64(framePosition + i);
                x ^= x >> 33;
                x *= 0xff51afd7ed558ccdULL;
                x ^= x >> 33;
                x *= 0xc4ceb9fe1a85ec53ULL;
                x ^= x >> 33;
                // x >> 40 keeps 24 bits, from 0 to 2^24 − 1; dividing by 2^23 gives 0 up to just
                // under 2, minus 1 gives −1 up to just under 1, which is then scaled by the
                // amplitude.
                out[i] = amplitude * (float(x >> 40) / float(1 << 23) - 1.0f);
            }
        }
    };
}

void setDevices(QList<VirtualAudioDevice> devices) {
    std::lock_guard lock(g_mutex);
    g_devices = std::move(devices);
    // Marks the list as set, so devices() does not replace it with the standard one.
    g_devicesScripted = true;
}

QList<VirtualAudioDevice> devices() {
    std::lock_guard lock(g_mutex);
    if (!g_devicesScripted) {
        g_devices = standardDevices();
        g_devicesScripted = true;
    }
    return g_devices;
}

void reset() {
    std::lock_guard lock(g_mutex);
    // Unlike the first call to devices(), the standard list is rebuilt at once, the pace returns
    // to the environment and the tap is removed.
    g_devices = standardDevices();
    g_devicesScripted = true;
    g_pace.reset();
    g_outputTap = nullptr;
}

void setPace(VirtualPace pace) {
    std::lock_guard lock(g_mutex);
    g_pace = pace;
}

VirtualPace pace() {
    std::lock_guard lock(g_mutex);
    return g_pace ? *g_pace : paceFromEnvironment();
}

void setOutputTap(AudioRenderCallback tap) {
    std::lock_guard lock(g_mutex);
    g_outputTap = std::move(tap);
}

AudioRenderCallback outputTap() {
    std::lock_guard lock(g_mutex);
    // The copy is returned so that the caller uses the tap without holding the mutex.
    return g_outputTap;
}

} // namespace VirtualAudio

VirtualAudioStream::VirtualAudioStream(AudioDirection direction, quint32 deviceId, QString deviceName,
                                       const AudioStreamFormat& format, VirtualPace pace,
                                       AudioRenderCallback render, AudioCaptureCallback capture,
                                       VirtualInputSource source, AudioRenderCallback outputTap)
    : AudioStream(direction, deviceId, std::move(deviceName), true), m_pace(pace),
      m_source(std::move(source)), m_outputTap(std::move(outputTap)) {
    // Format must be valid with a positive buffer size; the block holds channels × bufferFrames
    // samples.
    Q_ASSERT(format.isValid() && format.bufferFrames > 0);
    setFormat(format);
    setCallbacks(std::move(render), std::move(capture));
    // Sized once; deliverOne reuses this block and the pointer list for every buffer.
    m_block.assign(size_t(format.channels) * size_t(format.bufferFrames), 0.0f);
    m_tapChannels.assign(size_t(format.channels), nullptr);
}

VirtualAudioStream::~VirtualAudioStream() {
    close();
}

void VirtualAudioStream::start() {
    if (m_running.load()) {
        return;
    }
    // A closed stream cannot be started again; repeated start on a running stream returns above.
    if (m_closed) {
        throw AudioDeviceError(AudioDeviceErrorCode::startFailed,
                               QStringLiteral("オーディオデバイスを開始できません（%1）").arg(deviceName()));
    }
    {
        std::lock_guard lock(m_wakeMutex);
        // Cleared before the thread starts, or a stream stopped earlier would leave its new clock
        // loop at once.
        m_stopRequested = false;
    }
    m_running.store(true, std::memory_order_release);
    // Manual pace starts no thread; buffers then come only from step().
    if (m_pace != VirtualPace::manual) {
        m_thread = std::thread([this] { runClock(); });
    }
}

void VirtualAudioStream::stop() {
    if (!m_running.load()) {
        return;
    }
    {
        std::lock_guard lock(m_wakeMutex);
        m_stopRequested = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join(); // after the join no callback runs
    }
    // Running is cleared only after the join, so no callback can run once stop() returns.
    m_running.store(false, std::memory_order_release);
}

void VirtualAudioStream::close() {
    stop();
    m_closed = true;
}

qint64 VirtualAudioStream::step(int buffers) {
    // Delivers nothing unless the pace is manual and the stream is running; step(3) with 256-frame
    // buffers returns 768.
    if (m_pace != VirtualPace::manual || !m_running.load()) {
        return 0;
    }
    qint64 frames = 0;
    for (int i = 0; i < buffers; ++i) {
        deliverOne();
        frames += format().bufferFrames;
    }
    return frames;
}

void VirtualAudioStream::deliverOne() {
    const int frames = format().bufferFrames;
    const int channels = format().channels;
    float* block = m_block.data();
    if (direction() == AudioDirection::input) {
        // Zeroed so channels the source skips are silent.
        std::fill(m_block.begin(), m_block.end(), 0.0f);
        if (m_source) {
            for (int c = 0; c < channels; ++c) {
                // The source sees the block as consecutive runs of one channel each, channel c
                // starting at c × frames.
                m_tapChannels[size_t(c)] = block + size_t(c) * size_t(frames);
            }
            m_source(AudioBufferView{m_tapChannels.data(), channels, frames}, framesProcessed());
        }
        process(block, frames);
        return;
    }
    // Taken before process() so that the tap gets the position of this block's first frame.
    const qint64 position = framesProcessed();
    process(block, frames); // zeroes, renders
    if (m_outputTap) {
        for (int c = 0; c < channels; ++c) {
            m_tapChannels[size_t(c)] = block + size_t(c) * size_t(frames);
        }
        m_outputTap(AudioBufferView{m_tapChannels.data(), channels, frames}, position);
    }
}

void VirtualAudioStream::runClock() {
    using Clock = std::chrono::steady_clock;
    // Example: 480 frames at 48000 Hz gives 0.01 s per buffer.
    const double secondsPerBuffer = double(format().bufferFrames) / format().sampleRate;
    // An output buffer is due when it starts to play; an input buffer once its last frame was captured.
    const qint64 lead = direction() == AudioDirection::input ? 1 : 0;
    const auto tooLate = std::chrono::milliseconds(500);
    auto origin = Clock::now();
    qint64 delivered = 0; // buffers since origin
    // The mutex is held only while waiting and checking the flag; it is released around deliverOne
    // so that callbacks run without it and stop() can set the flag meanwhile.
    std::unique_lock lock(m_wakeMutex);
    while (!m_stopRequested) {
        if (m_pace == VirtualPace::realTime) {
            // From the origin each time, so that rounding never adds up into a drift.
            const auto due =
                origin + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(secondsPerBuffer * double(delivered + lead)));
            // True means stop was requested, so the loop ends without delivering another buffer.
            if (m_wake.wait_until(lock, due, [this] { return m_stopRequested; })) {
                break;
            }
            if (Clock::now() - due > tooLate) {
                countXrun(); // far behind: start the clock again rather than rush
                // With delivered reset, this origin makes the current buffer due now and spaces
                // the following ones from here.
                origin = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(secondsPerBuffer * double(lead)));
                delivered = 0;
            }
        }
        lock.unlock();
        deliverOne();
        ++delivered;
        if (m_pace == VirtualPace::asFastAsPossible) {
            // No waiting in this pace; the yield lets other threads run between buffers.
            std::this_thread::yield();
        }
        // Relocked before the loop reads m_stopRequested again.
        lock.lock();
    }
}
