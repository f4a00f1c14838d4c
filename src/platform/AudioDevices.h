#pragma once

// The device layer: the one place where the application meets sound hardware.
//
// Design note
// -----------
// Aims. Playback, the headphone monitor and the recorder open their streams here and never talk to RtAudio
// themselves. A stream is either real (RtAudio on PulseAudio/PipeWire, JACK or ALSA) or virtual (a
// clock-driven null output, a synthetic or fed input: VirtualAudio.h); callers cannot tell them apart, so
// the whole audio engine runs, and is tested, on machines without a sound card.
//
// Buffers. Samples are 32-bit float, deinterleaved (one array per channel), full scale 1.0. A render
// callback receives a zeroed buffer and fills it; a capture callback receives the captured frames. A buffer
// is valid only during the call. `framePosition` counts the frames the stream processed before this buffer.
//
// Threads.
// - Owner thread (the main thread, or whichever thread opened the stream): listing, opening, start(),
//   stop(), close() and destruction. A stream is not shared between owner threads.
// - Device thread: the render or capture callback, one thread per stream: RtAudio's callback thread for a
//   real stream; the stream's own clock thread for a virtual one (or the caller of step() in manual pace).
// - stop() and close() return only after the callback has returned for the last time: after them the owner
//   may free whatever the callback uses.
// - framesProcessed(), xrunCount() and hasFailed() are atomics written on the device thread and readable on
//   any thread. There is no notification: the owner polls hasFailed() (the recorder's elapsed-time timer,
//   say). A failed stream (its sound server or device went away) calls back no more; stop() and close()
//   still return promptly.
//
// The real-time rule. The callbacks, ours and the ones we call, never allocate or free memory, take a lock,
// log, touch files or wait for another thread. What they need (the table of channel pointers, the buffer of
// a virtual stream) is made when the stream is opened; the only shared state they touch is atomics. Over-
// and underflows reported by the device are counted, never logged from the callback; a device failure seen
// by the backend marks the stream failed, for the owner to notice on its own thread. The callbacks callers
// hand in must keep the same rule: render from a queue a feeder thread prepared, copy captured frames into a
// lock-free ring a writer thread drains. A capture callback receives only frames the device captured, once.
//
// Choice of backend. `AudioBackend::automatic` (the default) uses RtAudio; an output asked for the default
// device on a machine with no output device at all plays silently into a virtual null output at the real
// pace, so the playback clock still runs. An input never falls back to a virtual one: with no input device a
// take cannot start, and says so. `AudioBackend::virtualDevices` (the environment variable
// ZS_AUDIO_BACKEND=virtual, or setBackend) uses only the virtual devices, so tests and CI never need a sound
// card; `AudioBackend::real` uses only RtAudio.

#include "platform/DomainError.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One device as the backend reports it.
struct AudioDeviceInfo {
    quint32 id = 0;     // stable while the process runs; 0 is never a device
    QString name;       // empty when the backend could not read the name
    bool probed = true; // false when the device's channels could not be read
    int inputChannels = 0;
    int outputChannels = 0;
    bool isDefaultInput = false;
    bool isDefaultOutput = false;
    double preferredSampleRate = 0; // 0 when the device names none
};

// The format of an open stream as the device really gave it (or, asked of a device, its input side).
struct AudioStreamFormat {
    double sampleRate = 0;
    int channels = 0;
    int bufferFrames = 0; // frames per callback; 0 when not known yet
    bool isValid() const { return sampleRate > 0 && channels > 0; }
};

// What a caller asks of a stream.
struct AudioStreamRequest {
    quint32 deviceId = 0;  // 0: the system's default device of the stream's direction
    double sampleRate = 0; // 0: the device's preferred rate (48000 when it names none)
    int channels = 0;      // 0: all input channels of the device, or 2 for an output
    int bufferFrames = 0;  // frames per callback asked for; 0: 512 for an output, 4096 for an input
};

// Deinterleaved float samples: `channels[c][i]` is frame i of channel c.
struct AudioBufferView {
    float* const* channels = nullptr;
    int channelCount = 0;
    int frameCount = 0;
};

// Device thread. Fill `buffer` (it arrives zeroed). Must keep the real-time rule.
using AudioRenderCallback = std::function<void(const AudioBufferView& buffer, qint64 framePosition)>;
// Device thread. Read `buffer` (valid only during the call). Must keep the real-time rule.
using AudioCaptureCallback = std::function<void(const AudioBufferView& buffer, qint64 framePosition)>;

enum class AudioDirection { output, input };
enum class AudioBackend { automatic, real, virtualDevices };

// The failures of this layer, with the text the user sees. The Japanese text names the device when known.
enum class AudioDeviceErrorCode { deviceNotFound = 1, openFailed = 2, startFailed = 3 };

class AudioDeviceError : public DomainError {
public:
    AudioDeviceError(AudioDeviceErrorCode code, const QString& text, const QString& detail = {});
    AudioDeviceErrorCode errorCode() const { return static_cast<AudioDeviceErrorCode>(code()); }
    // The backend's own message (English, for the log), when there was one.
    const QString& detail() const { return m_detail; }

private:
    QString m_detail;
};

namespace ErrorDomains {
// Failures of the device layer. code: an AudioDeviceErrorCode.
inline const QString audioDevice = QStringLiteral("AudioDevice");
// The status of a refused input-device switch (the OS-status domain of the device layer). code: an
// AudioDeviceStatus.
inline const QString audioDeviceStatus = QStringLiteral("AudioDeviceStatus");
} // namespace ErrorDomains

// One open stream. Made by AudioDevices::openOutput/openInput (or VirtualAudio for tests); closed on
// destruction.
class AudioStream {
public:
    virtual ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    AudioDirection direction() const { return m_direction; }
    const AudioStreamFormat& format() const { return m_format; }
    quint32 deviceId() const { return m_deviceId; }
    const QString& deviceName() const { return m_deviceName; }
    bool isVirtual() const { return m_isVirtual; }

    // Owner thread. start() throws AudioDeviceError; it does nothing when running. stop() returns after the
    // last callback; the stream can be started again. close() stops and gives the device back; after it the
    // stream can no longer start. Both may be called at any time.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual bool isRunning() const = 0;

    // Any thread.
    qint64 framesProcessed() const { return m_framesProcessed.load(std::memory_order_acquire); }
    quint64 xrunCount() const { return m_xruns.load(std::memory_order_relaxed); }
    virtual bool hasFailed() const { return m_failed.load(std::memory_order_acquire); }

protected:
    AudioStream(AudioDirection direction, quint32 deviceId, QString deviceName, bool isVirtual);

    // Owner thread, before the first callback: the format the device gave, and the callbacks.
    void setFormat(const AudioStreamFormat& format);
    void setCallbacks(AudioRenderCallback render, AudioCaptureCallback capture);

    // Device thread only. Runs the caller's callback over one deinterleaved block of `frames` frames:
    // channel c starts at block + c × frames. An output block is zeroed first.
    void process(float* block, int frames);
    void countXrun() { m_xruns.fetch_add(1, std::memory_order_relaxed); }
    void markFailed() { m_failed.store(true, std::memory_order_release); }

private:
    AudioDirection m_direction;
    quint32 m_deviceId;
    QString m_deviceName;
    bool m_isVirtual;
    AudioStreamFormat m_format;
    AudioRenderCallback m_render;   // set before start; read on the device thread
    AudioCaptureCallback m_capture; // set before start; read on the device thread
    std::vector<float*> m_channels; // device thread: the table of channel pointers, sized at open
    std::atomic<qint64> m_framesProcessed{0};
    std::atomic<quint64> m_xruns{0};
    std::atomic<bool> m_failed{false};
};

namespace AudioDevices {

// The backend in use: set by setBackend, else from ZS_AUDIO_BACKEND ("virtual", "real", "auto"), else
// automatic. Any thread.
AudioBackend backend();
void setBackend(AudioBackend backend);
// Forgets setBackend: the environment chooses again.
void resetBackend();
// "virtual", "real" or "auto" (case-insensitive) → the backend; anything else → automatic.
AudioBackend backendFromName(const QString& name);

// The name of the RtAudio interface in use ("pulse", "jack", "alsa"), or empty when none has devices. The
// interface is the first of pulse, jack and alsa that lists a device, unless ZS_AUDIO_API names one.
QString realApiName();

// Every device of the backend in use, in the order the backend lists them. Never fails: a failure of the
// backend gives fewer or no devices. Owner thread.
QList<AudioDeviceInfo> devices();
// The system's default input or output device, or 0 when it reports none.
quint32 defaultInputDeviceId();
quint32 defaultOutputDeviceId();
// The input side of a device (0: the default input): all its input channels at its preferred rate; an
// invalid format when there is no such input.
AudioStreamFormat inputFormat(quint32 deviceId);

// Opens a stream, not yet started. Throw AudioDeviceError (deviceNotFound, openFailed).
std::unique_ptr<AudioStream> openOutput(const AudioStreamRequest& request, AudioRenderCallback render);
std::unique_ptr<AudioStream> openInput(const AudioStreamRequest& request, AudioCaptureCallback capture);

} // namespace AudioDevices

// The capture engine of a recorder: the choice of input device (0: the system default) and, while it runs,
// one input stream with all the device's channels. Owner thread only.
class AudioInputEngine {
public:
    AudioInputEngine() = default;
    ~AudioInputEngine();
    AudioInputEngine(const AudioInputEngine&) = delete;
    AudioInputEngine& operator=(const AudioInputEngine&) = delete;

    quint32 deviceId() const { return m_deviceId; }
    // The input format of the chosen device (channels, sample rate): the running stream's while running,
    // else the device's; invalid when there is no input.
    AudioStreamFormat inputFormat() const;

    // Opens and starts the capture with `bufferFrames` per callback; throws AudioDeviceError. Does nothing
    // when running.
    void start(AudioCaptureCallback capture, int bufferFrames = 4096);
    // Returns after the last callback. Does nothing when stopped.
    void stop();
    bool isRunning() const;
    // The running stream (its counters and failure), or null.
    const AudioStream* stream() const { return m_stream.get(); }

    // Sets the device the next start() opens, unchecked: AudioDeviceManager::setInputDevice checks the id
    // and that the capture is stopped.
    void selectDevice(quint32 deviceId) { m_deviceId = deviceId; }

private:
    quint32 m_deviceId = 0;
    std::unique_ptr<AudioStream> m_stream;
};
