#include "platform/AudioDevicesRtAudio.h"

#include <QHash>
#include <RtAudio.h>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// The stream whose callback runs on this thread (set on RtAudio's callback thread at each callback), so
// that an error RtAudio reports from that thread marks the right stream failed.
class RtAudioStream;
thread_local RtAudioStream* t_callbackStream = nullptr;
// On the owner thread, during an RtAudio call: where the error callback leaves RtAudio's message.
thread_local std::string* t_errorText = nullptr;

void markCallbackStreamFailed();

// RtAudio calls this for every error and warning of a stream opened with it, on the thread that met the
// error: the owner thread (open, start, stop) or the callback thread. On the callback thread it only sets
// an atomic flag. Every report from the callback thread counts as a failure, warnings included: when the
// sound server goes away, RtAudio's PulseAudio interface reports each failed read or write as a warning and
// goes on calling back in a tight loop with buffers it could not fill.
void onRtAudioError(RtAudioError::Type, const std::string& text) {
    if (t_errorText) {
        *t_errorText = text; // owner thread only
        return;
    }
    markCallbackStreamFailed();
}

struct ListedDevice {
    AudioDeviceInfo info;
    unsigned int rtIndex = 0; // its place in the list of the RtAudio object that listed it
};

std::mutex g_mutex; // guards the fields below; never taken on a device thread
RtAudio::Api g_api = RtAudio::UNSPECIFIED;
bool g_apiChosen = false;
QHash<QString, quint32> g_ids; // (interface, name, occurrence) → our id
quint32 g_nextId = 1;

QString nameOf(RtAudio::Api api) {
    return QString::fromStdString(RtAudio::getApiName(api));
}

std::unique_ptr<RtAudio> makeRtAudio(RtAudio::Api api) {
    try {
        auto rt = std::make_unique<RtAudio>(api);
        rt->showWarnings(false);
        return rt;
    } catch (const std::exception&) {
        return nullptr;
    }
}

unsigned int deviceCount(RtAudio::Api api) {
    auto rt = makeRtAudio(api);
    if (!rt || rt->getCurrentApi() != api) {
        return 0;
    }
    try {
        return rt->getDeviceCount();
    } catch (const std::exception&) {
        return 0;
    }
}

// The interface named by ZS_AUDIO_API (none when it names no compiled interface with a device); else the
// first of pulse, jack and alsa that lists a device, chosen once and chosen again only when it has lost all
// its devices (a sound server that went away). Holds g_mutex.
RtAudio::Api chooseApiLocked() {
    const QString wanted = qEnvironmentVariable("ZS_AUDIO_API").trimmed().toLower();
    if (!wanted.isEmpty()) {
        const RtAudio::Api api = RtAudio::getCompiledApiByName(wanted.toStdString());
        return api != RtAudio::UNSPECIFIED && deviceCount(api) > 0 ? api : RtAudio::UNSPECIFIED;
    }
    if (g_apiChosen && deviceCount(g_api) > 0) {
        return g_api;
    }
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    g_apiChosen = false;
    g_api = RtAudio::UNSPECIFIED;
    for (RtAudio::Api api : {RtAudio::LINUX_PULSE, RtAudio::UNIX_JACK, RtAudio::LINUX_ALSA}) {
        if (std::find(compiled.begin(), compiled.end(), api) != compiled.end() && deviceCount(api) > 0) {
            g_api = api;
            g_apiChosen = true;
            break;
        }
    }
    return g_api;
}

// The devices `rt` lists now, with our ids. Holds g_mutex.
QList<ListedDevice> listDevicesLocked(RtAudio& rt, RtAudio::Api api) {
    QList<ListedDevice> result;
    unsigned int count = 0;
    try {
        count = rt.getDeviceCount();
    } catch (const std::exception&) {
        return result;
    }
    QHash<QString, int> seen;
    for (unsigned int i = 0; i < count; ++i) {
        RtAudio::DeviceInfo info;
        try {
            info = rt.getDeviceInfo(i);
        } catch (const std::exception&) {
            continue; // gone since the count
        }
        ListedDevice device;
        device.rtIndex = i;
        device.info.name = QString::fromStdString(info.name).trimmed();
        device.info.probed = info.probed;
        if (info.probed) {
            device.info.inputChannels = int(info.inputChannels);
            device.info.outputChannels = int(info.outputChannels);
            device.info.isDefaultInput = info.isDefaultInput;
            device.info.isDefaultOutput = info.isDefaultOutput;
            device.info.preferredSampleRate = info.preferredSampleRate;
        }
        const QString base = device.info.name.isEmpty() ? QStringLiteral("#%1").arg(i) : device.info.name;
        const int occurrence = seen[base]++;
        const QString key = nameOf(api) + QChar(0x1f) + base + QChar(0x1f) + QString::number(occurrence);
        auto it = g_ids.find(key);
        if (it == g_ids.end()) {
            it = g_ids.insert(key, g_nextId++);
        }
        device.info.id = it.value();
        result.append(device);
    }
    return result;
}

QList<ListedDevice> listDevices() {
    std::lock_guard lock(g_mutex);
    const RtAudio::Api api = chooseApiLocked();
    if (api == RtAudio::UNSPECIFIED) {
        return {};
    }
    auto rt = makeRtAudio(api);
    return rt ? listDevicesLocked(*rt, api) : QList<ListedDevice>{};
}

// One stream on its own RtAudio object.
class RtAudioStream final : public AudioStream {
public:
    RtAudioStream(AudioDirection direction, const ListedDevice& device, RtAudio::Api api)
        : AudioStream(direction, device.info.id, device.info.name, false), m_rtIndex(device.rtIndex),
          // RtAudio's PulseAudio interface calls back before it reads: the first buffer after each start
          // holds nothing captured (zeros, or after a restart the last buffer before the stop again).
          m_firstBufferIsStale(api == RtAudio::LINUX_PULSE && direction == AudioDirection::input) {}

    ~RtAudioStream() override { close(); }

    // Opens the device on `rt`, the object whose list the device was chosen from, so that its index still
    // names the same device even when the server's list changed meanwhile (another program added or
    // removed a sink). Holds g_mutex.
    void openLocked(std::unique_ptr<RtAudio> rt, const AudioStreamRequest& request, int channels,
                    AudioRenderCallback render, AudioCaptureCallback capture) {
        m_rt = std::move(rt);
        RtAudio::StreamParameters parameters;
        parameters.deviceId = m_rtIndex;
        parameters.nChannels = unsigned(channels);
        parameters.firstChannel = 0;
        RtAudio::StreamOptions options;
        options.flags = RTAUDIO_NONINTERLEAVED;
        options.streamName = "Zephil Studio";
        unsigned int bufferFrames = unsigned(request.bufferFrames);
        const unsigned int rate = unsigned(request.sampleRate + 0.5);
        const bool isOutput = direction() == AudioDirection::output;
        setCallbacks(std::move(render), std::move(capture));
        std::string message;
        t_errorText = &message;
        try {
            m_rt->openStream(isOutput ? &parameters : nullptr, isOutput ? nullptr : &parameters,
                             RTAUDIO_FLOAT32, rate, &bufferFrames, &RtAudioStream::callback, this, &options,
                             &onRtAudioError);
        } catch (const RtAudioError& error) {
            message = error.getMessage();
        }
        t_errorText = nullptr;
        if (!m_rt->isStreamOpen()) {
            m_rt.reset();
            throw AudioDeviceError(AudioDeviceErrorCode::openFailed, openFailedText(),
                                   QString::fromStdString(message));
        }
        AudioStreamFormat format;
        format.sampleRate = double(m_rt->getStreamSampleRate());
        format.channels = channels;
        format.bufferFrames = int(bufferFrames);
        setFormat(format);
    }

    void start() override {
        if (m_running) {
            return;
        }
        if (!m_rt || !m_rt->isStreamOpen()) {
            throw AudioDeviceError(AudioDeviceErrorCode::startFailed, startFailedText(), {});
        }
        std::string message;
        m_skipBuffer.store(m_firstBufferIsStale);
        m_enabled.store(true);
        t_errorText = &message;
        try {
            m_rt->startStream();
        } catch (const RtAudioError& error) {
            message = error.getMessage();
        }
        t_errorText = nullptr;
        if (!m_rt->isStreamRunning()) {
            m_enabled.store(false);
            throw AudioDeviceError(AudioDeviceErrorCode::startFailed, startFailedText(),
                                   QString::fromStdString(message));
        }
        m_running = true;
    }

    void stop() override {
        if (!m_running) {
            return;
        }
        m_running = false;
        // RtAudio may run a callback while its stop returns; the flag and the wait below make stop() return
        // only once no callback of ours runs any more (both atomics sequentially consistent).
        m_enabled.store(false);
        std::string message;
        t_errorText = &message;
        try {
            if (m_rt->isStreamRunning()) {
                m_rt->abortStream();
            }
        } catch (const RtAudioError&) {
        }
        t_errorText = nullptr;
        while (m_inCallback.load()) {
            std::this_thread::yield();
        }
    }

    void close() override {
        stop();
        if (m_rt) {
            std::string message;
            t_errorText = &message;
            try {
                if (m_rt->isStreamOpen()) {
                    m_rt->closeStream();
                }
            } catch (const RtAudioError&) {
            }
            t_errorText = nullptr;
            m_rt.reset();
        }
    }

    bool isRunning() const override { return m_running; }

    bool hasFailed() const override {
        return AudioStream::hasFailed() || (m_running && m_rt && !m_rt->isStreamRunning());
    }

    void markFailedFromCallbackThread() { markFailed(); }

private:
    static int callback(void* output, void* input, unsigned int frames, double, RtAudioStreamStatus status,
                        void* user) {
        auto* self = static_cast<RtAudioStream*>(user);
        t_callbackStream = self;
        if (self->AudioStream::hasFailed()) {
            // The device failed after the last buffer: deliver nothing more (what RtAudio holds now was not
            // captured, and nobody hears what we would render) and have RtAudio stop calling.
            if (output) {
                std::fill_n(static_cast<float*>(output), size_t(frames) * size_t(self->format().channels),
                            0.0f);
            }
            return 2;
        }
        self->m_inCallback.store(true);
        if (self->m_skipBuffer.exchange(false)) {
            // not captured: see m_firstBufferIsStale
        } else if (self->m_enabled.load()) {
            if (status != 0) {
                self->countXrun();
            }
            float* block = static_cast<float*>(self->direction() == AudioDirection::output ? output : input);
            if (block) {
                self->process(block, int(frames));
            }
        } else if (output) {
            std::fill_n(static_cast<float*>(output), size_t(frames) * size_t(self->format().channels), 0.0f);
        }
        self->m_inCallback.store(false);
        return 0;
    }

    QString openFailedText() const {
        return QStringLiteral("オーディオデバイスを開けません（%1）").arg(deviceName());
    }
    QString startFailedText() const {
        return QStringLiteral("オーディオデバイスを開始できません（%1）").arg(deviceName());
    }

    const unsigned int m_rtIndex;
    std::unique_ptr<RtAudio> m_rt; // owner thread
    bool m_running = false;        // owner thread
    const bool m_firstBufferIsStale;
    std::atomic<bool> m_skipBuffer{false}; // set by start(), cleared by the first callback
    std::atomic<bool> m_enabled{false};
    std::atomic<bool> m_inCallback{false};
};

void markCallbackStreamFailed() {
    if (t_callbackStream) {
        t_callbackStream->markFailedFromCallbackThread();
    }
}

// Names and places of a listing, to tell whether the server's list moved since.
QStringList placesOf(const QList<ListedDevice>& listed) {
    QStringList places;
    for (const ListedDevice& d : listed) {
        places.append(QString::number(d.rtIndex) + QLatin1Char(' ') + d.info.name);
    }
    return places;
}

// One try at choosing and opening the device. `listedOut`: the listing the choice was made from.
std::unique_ptr<AudioStream> openOnce(AudioDirection direction, const AudioStreamRequest& request,
                                      AudioRenderCallback render, AudioCaptureCallback capture,
                                      QList<ListedDevice>& listedOut) {
    std::lock_guard lock(g_mutex);
    const RtAudio::Api api = chooseApiLocked();
    std::unique_ptr<RtAudio> rt = api == RtAudio::UNSPECIFIED ? nullptr : makeRtAudio(api);
    listedOut = rt ? listDevicesLocked(*rt, api) : QList<ListedDevice>{};
    const QList<ListedDevice>& listed = listedOut;
    const bool isOutput = direction == AudioDirection::output;
    const auto channelsOf = [&](const ListedDevice& d) {
        return isOutput ? d.info.outputChannels : d.info.inputChannels;
    };
    const ListedDevice* chosen = nullptr;
    for (const ListedDevice& d : listed) {
        if (!d.info.probed || channelsOf(d) < 1) {
            continue;
        }
        if (request.deviceId != 0) {
            if (d.info.id == request.deviceId) {
                chosen = &d;
                break;
            }
        } else if (isOutput ? d.info.isDefaultOutput : d.info.isDefaultInput) {
            chosen = &d;
            break;
        } else if (!chosen) {
            chosen = &d; // the first usable device, unless a default comes later
        }
    }
    if (!chosen) {
        throw AudioDeviceError(AudioDeviceErrorCode::deviceNotFound,
                               QStringLiteral("オーディオデバイスが見つかりません"));
    }
    AudioStreamRequest effective = request;
    if (effective.sampleRate <= 0) {
        effective.sampleRate =
            chosen->info.preferredSampleRate > 0 ? chosen->info.preferredSampleRate : 48000;
    }
    int channels = request.channels > 0 ? request.channels : (isOutput ? 2 : chosen->info.inputChannels);
    if (effective.bufferFrames <= 0) {
        effective.bufferFrames = isOutput ? 512 : 4096;
    }
    auto stream = std::make_unique<RtAudioStream>(direction, *chosen, api);
    stream->openLocked(std::move(rt), effective, channels, std::move(render), std::move(capture));
    return stream;
}

std::unique_ptr<AudioStream> open(AudioDirection direction, const AudioStreamRequest& request,
                                  AudioRenderCallback render, AudioCaptureCallback capture) {
    // RtAudio lists the server's devices once more inside its open and opens by place in that list: when
    // another program added or removed a device just then, the place names another device and the open
    // fails. Such a failure is tried again, a few times, while the list keeps moving; any other failure is
    // final.
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        QList<ListedDevice> listed;
        try {
            return openOnce(direction, request, render, capture, listed);
        } catch (const AudioDeviceError& error) {
            if (error.errorCode() != AudioDeviceErrorCode::openFailed || attempt == attempts) {
                throw;
            }
            std::lock_guard lock(g_mutex);
            const RtAudio::Api api = chooseApiLocked();
            std::unique_ptr<RtAudio> rt = api == RtAudio::UNSPECIFIED ? nullptr : makeRtAudio(api);
            const QList<ListedDevice> now = rt ? listDevicesLocked(*rt, api) : QList<ListedDevice>{};
            if (placesOf(now) == placesOf(listed)) {
                throw;
            }
        }
    }
}

} // namespace

namespace RtAudioBackend {

QString apiName() {
    std::lock_guard lock(g_mutex);
    const RtAudio::Api api = chooseApiLocked();
    return api == RtAudio::UNSPECIFIED ? QString() : nameOf(api);
}

QList<AudioDeviceInfo> devices() {
    QList<AudioDeviceInfo> result;
    for (const ListedDevice& d : listDevices()) {
        result.append(d.info);
    }
    return result;
}

std::unique_ptr<AudioStream> openOutput(const AudioStreamRequest& request, AudioRenderCallback render) {
    return open(AudioDirection::output, request, std::move(render), {});
}

std::unique_ptr<AudioStream> openInput(const AudioStreamRequest& request, AudioCaptureCallback capture) {
    return open(AudioDirection::input, request, {}, std::move(capture));
}

} // namespace RtAudioBackend
