#pragma once

// Virtual audio devices: a clock-driven null output and synthetic or fed inputs, for tests and for machines
// without a sound card.
//
// A virtual stream is an AudioStream like a real one (AudioDevices.h has the design note and the real-time
// rule). Its device thread is a clock thread of its own that calls the callback once per buffer:
// - `VirtualPace::realTime`: at the real pace of the buffer size: output buffer k is rendered no earlier than
//   k × bufferFrames ÷ sampleRate after start, input buffer k once its last frame is due, (k + 1) × that. A
//   thread that falls more than half a second behind counts an xrun and starts its clock again, as a device
//   would drop buffers.
// - `VirtualPace::asFastAsPossible`: buffer after buffer with no wait (tests).
// - `VirtualPace::manual`: no thread; the test calls step() on its own thread, which is then the device
//   thread.
// An input fills each buffer from its source (VirtualInputSource) on the device thread, then calls the
// capture callback; an output zeroes the buffer, calls the render callback, then the output tap, if any.
//
// The scripted device list (setDevices) is what AudioDevices lists while the virtual backend is in use; it
// starts as one output "仮想出力" and one 2-channel input "仮想入力" (sines of 440 and 660 Hz).
//
// Threads: the functions of the VirtualAudio namespace may be called from any thread (they take a lock, and
// are never called from a callback); a stream copies what it needs when it opens.

#include "platform/AudioDevices.h"

#include <QVector>
#include <condition_variable>
#include <mutex>
#include <thread>

enum class VirtualPace { realTime, asFastAsPossible, manual };

// Fills the buffer of a virtual input (zeroed on entry) with the frames from `framePosition` on. Called on
// the device thread: keeps the real-time rule.
using VirtualInputSource = std::function<void(const AudioBufferView& buffer, qint64 framePosition)>;

// One device of the scripted list.
struct VirtualAudioDevice {
    AudioDeviceInfo info;      // its id must not be 0
    VirtualInputSource source; // what its input delivers; silence when empty
};

namespace VirtualAudio {

// Channel c carries a sine of `frequencies[c]` Hz (0: silence) with peak `amplitude`; channels beyond the
// list are silent.
VirtualInputSource sineSource(QList<double> frequencies, float amplitude, double sampleRate);
// Channel c carries `channels[c]` sample by sample from frame 0, then silence (or the samples again when
// `loop`); channels beyond the list are silent.
VirtualInputSource samplesSource(QList<QVector<float>> channels, bool loop = false);
// White noise of peak `amplitude`, the same sequence for the same seed.
VirtualInputSource noiseSource(float amplitude, quint32 seed = 1);

// The scripted device list. Ids must be unique and not 0.
void setDevices(QList<VirtualAudioDevice> devices);
QList<VirtualAudioDevice> devices();
// Back to the standard pair, real-time pace and no output tap.
void reset();

// The pace of virtual streams opened from now on (the current one for ZS_VIRTUAL_AUDIO_PACE=fast is
// asFastAsPossible, else realTime).
void setPace(VirtualPace pace);
VirtualPace pace();

// Called on the device thread of every virtual output opened from now on, after the render callback, with
// what was rendered (what the null output "played"). Keeps the real-time rule. Empty: none.
void setOutputTap(AudioRenderCallback tap);
AudioRenderCallback outputTap();

} // namespace VirtualAudio

class VirtualAudioStream final : public AudioStream {
public:
    // An output (`source` unused) or an input. `format` must be valid with bufferFrames above 0.
    VirtualAudioStream(AudioDirection direction, quint32 deviceId, QString deviceName,
                       const AudioStreamFormat& format, VirtualPace pace, AudioRenderCallback render,
                       AudioCaptureCallback capture, VirtualInputSource source = {},
                       AudioRenderCallback outputTap = {});
    ~VirtualAudioStream() override;

    void start() override;
    void stop() override;
    void close() override;
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }

    VirtualPace pace() const { return m_pace; }
    // Manual pace only, while running: delivers `buffers` buffers on the calling thread. Returns the frames
    // delivered (0 when not running or not in manual pace).
    qint64 step(int buffers = 1);

private:
    void runClock();
    void deliverOne();

    const VirtualPace m_pace;
    VirtualInputSource m_source;       // device thread, after open
    AudioRenderCallback m_outputTap;   // device thread, after open
    std::vector<float> m_block;        // device thread: the deinterleaved buffer, made at open
    std::vector<float*> m_tapChannels; // device thread: channel pointers for the source and the tap
    std::atomic<bool> m_running{false};
    bool m_closed = false;  // owner thread
    std::thread m_thread;   // owner thread starts and joins it
    std::mutex m_wakeMutex; // the clock thread sleeps on it between buffers (never held in a callback)
    std::condition_variable m_wake;
    bool m_stopRequested = false; // guarded by m_wakeMutex
};
