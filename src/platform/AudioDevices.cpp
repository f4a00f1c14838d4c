/*
 * Implements the front of the device layer: the backend choice (an atomic override over
 * ZS_AUDIO_BACKEND), listing and default lookups that go to VirtualAudio or RtAudioBackend,
 * opening streams, the per-block driving shared by every AudioStream, and the recorder's
 * AudioInputEngine. A backend's stream gets setCallbacks and setFormat before its first callback,
 * then process() once per device block. Virtual streams are built here from VirtualAudio's listing
 * with findDevice, falling back to a null output when no output can be found. AudioInputEngine
 * owns at most one input stream and opens a new one on each start.
 */
#include "platform/AudioDevices.h"

#include "platform/AudioDevicesRtAudio.h"
#include "platform/VirtualAudio.h"

#include <algorithm>

AudioDeviceError::AudioDeviceError(AudioDeviceErrorCode code, const QString& text, const QString& detail)
    : DomainError(ErrorDomains::audioDevice, int(code), text,
                  detail.isEmpty() ? QVariantMap{} : QVariantMap{{QStringLiteral("detail"), detail}}),
      m_detail(detail) {}

AudioStream::AudioStream(AudioDirection direction, quint32 deviceId, QString deviceName, bool isVirtual)
    : m_direction(direction), m_deviceId(deviceId), m_deviceName(std::move(deviceName)),
      m_isVirtual(isVirtual) {}

AudioStream::~AudioStream() = default;

void AudioStream::setFormat(const AudioStreamFormat& format) {
    m_format = format;
    // The pointer table is sized here, on the owner thread, so process() only overwrites entries
    // and never allocates; a negative channel count gives an empty table.
    m_channels.assign(size_t(std::max(format.channels, 0)), nullptr);
}

void AudioStream::setCallbacks(AudioRenderCallback render, AudioCaptureCallback capture) {
    m_render = std::move(render);
    m_capture = std::move(capture);
}

// The block is one contiguous array per channel. With 2 channels and 512 frames, channel 1 starts
// at block + 512. Only the device thread writes the counter, so a relaxed load is enough here; the
// release store pairs with the acquire in framesProcessed().
void AudioStream::process(float* block, int frames) {
    const int channels = int(m_channels.size());
    for (int c = 0; c < channels; ++c) {
        m_channels[size_t(c)] = block + size_t(c) * size_t(frames);
    }
    const AudioBufferView view{m_channels.data(), channels, frames};
    const qint64 position = m_framesProcessed.load(std::memory_order_relaxed);
    if (m_direction == AudioDirection::output) {
        // The output is zeroed before rendering, so the render callback receives silence, and the
        // device plays silence when there is no render callback.
        std::fill_n(block, size_t(channels) * size_t(frames), 0.0f);
        if (m_render) {
            m_render(view, position);
        }
    } else if (m_capture) {
        m_capture(view, position);
    }
    m_framesProcessed.store(position + frames, std::memory_order_release);
}

namespace {

// The backend is stored as an int so that it fits in an atomic readable from any thread.
std::atomic<int> g_backendOverride{-1}; // -1: none, else an AudioBackend

const QString nullOutputName = QStringLiteral("仮想出力");

QString deviceNotFoundText() {
    return QStringLiteral("オーディオデバイスが見つかりません");
}

int channelsIn(const AudioDeviceInfo& info, AudioDirection direction) {
    return direction == AudioDirection::output ? info.outputChannels : info.inputChannels;
}

bool isDefaultFor(const AudioDeviceInfo& info, AudioDirection direction) {
    return direction == AudioDirection::output ? info.isDefaultOutput : info.isDefaultInput;
}

// The device a request names: by id, or for id 0 the default of that direction, else the first usable one.
template <typename Device, typename InfoOf>
const Device* findDevice(const QList<Device>& list, quint32 id, AudioDirection direction, InfoOf infoOf) {
    const Device* first = nullptr;
    for (const Device& device : list) {
        const AudioDeviceInfo& info = infoOf(device);
        if (!info.probed || channelsIn(info, direction) < 1) {
            continue;
        }
        if (id != 0) {
            if (info.id == id) {
                return &device;
            }
            continue;
        }
        if (isDefaultFor(info, direction)) {
            return &device;
        }
        if (!first) {
            first = &device;
        }
    }
    return first;
}

AudioStreamFormat virtualFormat(const AudioStreamRequest& request, const AudioDeviceInfo* info,
                                AudioDirection direction) {
    AudioStreamFormat format;
    // Rate precedence: the request, then the device's preferred rate, then 48000.
    format.sampleRate = request.sampleRate > 0                  ? request.sampleRate
                        : info && info->preferredSampleRate > 0 ? info->preferredSampleRate
                                                                : 48000;
    const bool isOutput = direction == AudioDirection::output;
    // An input with no rate or channel request takes all the device's input channels. An output,
    // or a case with no device info, takes 2.
    format.channels = request.channels > 0 ? request.channels : (isOutput || !info ? 2 : info->inputChannels);
    format.bufferFrames = request.bufferFrames > 0 ? request.bufferFrames : (isOutput ? 512 : 4096);
    return format;
}

std::unique_ptr<AudioStream> openVirtual(AudioDirection direction, const AudioStreamRequest& request,
                                         AudioRenderCallback render, AudioCaptureCallback capture,
                                         bool listedOnly) {
    // With listedOnly false the list is empty, so findDevice returns null and only the null-output
    // path below can succeed.
    const QList<VirtualAudioDevice> list = listedOnly ? VirtualAudio::devices() : QList<VirtualAudioDevice>{};
    const VirtualAudioDevice* device =
        findDevice(list, request.deviceId, direction,
                   [](const VirtualAudioDevice& d) -> const AudioDeviceInfo& { return d.info; });
    const bool isOutput = direction == AudioDirection::output;
    // Throws for a requested id that is not found and for any input without a device. Only an
    // output asked for id 0 goes on without a device.
    if (!device && (request.deviceId != 0 || !isOutput)) {
        throw AudioDeviceError(AudioDeviceErrorCode::deviceNotFound, deviceNotFoundText());
    }
    // An output with no listed output device plays into a plain null output.
    const AudioDeviceInfo* info = device ? &device->info : nullptr;
    const AudioStreamFormat format = virtualFormat(request, info, direction);
    const QString name = info
                             ? (info->name.isEmpty() ? QStringLiteral("Device %1").arg(info->id) : info->name)
                             : nullOutputName;
    // The channel count is checked only against a listed device; the null output accepts any
    // count.
    if (info && format.channels > channelsIn(*info, direction)) {
        throw AudioDeviceError(AudioDeviceErrorCode::openFailed,
                               QStringLiteral("オーディオデバイスを開けません（%1）").arg(name),
                               QStringLiteral("%1 channels asked, the device has %2")
                                   .arg(format.channels)
                                   .arg(channelsIn(*info, direction)));
    }
    // The null output has device id 0. An input gets its device's source; only an output gets
    // VirtualAudio's output tap.
    return std::make_unique<VirtualAudioStream>(direction, info ? info->id : 0, name, format,
                                                VirtualAudio::pace(), std::move(render), std::move(capture),
                                                device ? device->source : VirtualInputSource{},
                                                isOutput ? VirtualAudio::outputTap() : AudioRenderCallback{});
}

} // namespace

namespace AudioDevices {

AudioBackend backendFromName(const QString& name) {
    // Trimmed and lowercased, so " Virtual " selects the virtual backend.
    const QString n = name.trimmed().toLower();
    if (n == QStringLiteral("virtual")) {
        return AudioBackend::virtualDevices;
    }
    if (n == QStringLiteral("real")) {
        return AudioBackend::real;
    }
    return AudioBackend::automatic;
}

AudioBackend backend() {
    // The override wins. Otherwise the environment is read again on each call.
    const int chosen = g_backendOverride.load();
    if (chosen >= 0) {
        return AudioBackend(chosen);
    }
    return backendFromName(qEnvironmentVariable("ZS_AUDIO_BACKEND"));
}

void setBackend(AudioBackend backend) {
    g_backendOverride.store(int(backend));
}

void resetBackend() {
    g_backendOverride.store(-1);
}

QString realApiName() {
    return RtAudioBackend::apiName();
}

QList<AudioDeviceInfo> devices() {
    // Only the virtual backend lists VirtualAudio; real and automatic both list RtAudio's devices.
    if (backend() == AudioBackend::virtualDevices) {
        QList<AudioDeviceInfo> result;
        for (const VirtualAudioDevice& device : VirtualAudio::devices()) {
            result.append(device.info);
        }
        return result;
    }
    return RtAudioBackend::devices();
}

quint32 defaultInputDeviceId() {
    // Each call lists afresh and returns the first device flagged as the default.
    for (const AudioDeviceInfo& info : devices()) {
        if (info.isDefaultInput) {
            return info.id;
        }
    }
    return 0;
}

quint32 defaultOutputDeviceId() {
    for (const AudioDeviceInfo& info : devices()) {
        if (info.isDefaultOutput) {
            return info.id;
        }
    }
    return 0;
}

AudioStreamFormat inputFormat(quint32 deviceId) {
    const QList<AudioDeviceInfo> list = devices();
    // Uses the same picking rule as opening a stream. bufferFrames stays 0 because no stream has
    // been opened yet.
    const AudioDeviceInfo* info =
        findDevice(list, deviceId, AudioDirection::input,
                   [](const AudioDeviceInfo& i) -> const AudioDeviceInfo& { return i; });
    if (!info) {
        // A default-constructed format, with sampleRate 0, so isValid() is false.
        return {};
    }
    AudioStreamFormat format;
    format.sampleRate = info->preferredSampleRate > 0 ? info->preferredSampleRate : 48000;
    format.channels = info->inputChannels;
    return format;
}

std::unique_ptr<AudioStream> openOutput(const AudioStreamRequest& request, AudioRenderCallback render) {
    switch (backend()) {
    case AudioBackend::virtualDevices:
        return openVirtual(AudioDirection::output, request, std::move(render), {}, true);
    case AudioBackend::real:
        return RtAudioBackend::openOutput(request, std::move(render));
    case AudioBackend::automatic:
        break;
    }
    // The fallback applies only when the default device is asked for. An explicit id still goes to
    // RtAudio and may throw deviceNotFound.
    if (request.deviceId == 0) {
        const QList<AudioDeviceInfo> list = RtAudioBackend::devices();
        const bool anyOutput = std::any_of(list.begin(), list.end(), [](const AudioDeviceInfo& i) {
            return i.probed && i.outputChannels > 0;
        });
        if (!anyOutput) {
            // listedOnly is false here, so this opens the null output at VirtualAudio's pace and
            // the playback clock keeps running.
            return openVirtual(AudioDirection::output, request, std::move(render), {}, false);
        }
    }
    return RtAudioBackend::openOutput(request, std::move(render));
}

std::unique_ptr<AudioStream> openInput(const AudioStreamRequest& request, AudioCaptureCallback capture) {
    // An input never falls back to a virtual stream; real and automatic both open through RtAudio.
    if (backend() == AudioBackend::virtualDevices) {
        return openVirtual(AudioDirection::input, request, {}, std::move(capture), true);
    }
    return RtAudioBackend::openInput(request, std::move(capture));
}

} // namespace AudioDevices

AudioInputEngine::~AudioInputEngine() {
    // Stopping here makes sure the last capture callback has returned before anything the callback
    // uses is destroyed.
    stop();
}

AudioStreamFormat AudioInputEngine::inputFormat() const {
    if (m_stream) {
        return m_stream->format();
    }
    // With no stream this asks the device layer; id 0 means the default input.
    return AudioDevices::inputFormat(m_deviceId);
}

void AudioInputEngine::start(AudioCaptureCallback capture, int bufferFrames) {
    if (isRunning()) {
        return;
    }
    // A stream that exists but is not running is closed and dropped before a new one is opened.
    stop();
    AudioStreamRequest request;
    request.deviceId = m_deviceId;
    request.bufferFrames = bufferFrames;
    auto stream = AudioDevices::openInput(request, std::move(capture));
    // m_stream is set only after start succeeds, so when start throws the engine keeps no stream
    // and isRunning() stays false.
    stream->start();
    m_stream = std::move(stream);
}

void AudioInputEngine::stop() {
    if (m_stream) {
        // close() returns only after the last callback, so the stream is released only once no
        // callback is running.
        m_stream->close();
        m_stream.reset();
    }
}

bool AudioInputEngine::isRunning() const {
    return m_stream && m_stream->isRunning();
}
