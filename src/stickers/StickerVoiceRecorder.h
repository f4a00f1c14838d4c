#pragma once

// The voice take of the sticker studio: the system's default input recorded into
// "sticker-voice-<UUID>.m4a" in the private temporary folder (AAC, 44,100 Hz, mono, 128 kbit/s), with the
// elapsed time and one input level per meter tick published while it records.
//
// Design note
// -----------
// The input stream (AudioDevices::openInput: the system default, one channel asked for at 44,100 Hz) hands
// each captured buffer to a single-producer single-consumer ring of slots made when the take starts: the
// device thread only copies channel 0 into a free slot and publishes it (a full ring counts the buffer as
// lost). The meter tick, every 33 ms on the main thread, drains the ring: it takes the peak of the new
// samples, converts them to 44,100 Hz when the device gave another rate, and appends them to the AAC
// writer (a few milliseconds of audio per tick, well within the tick). elapsed = the frames written ÷
// 44,100; the level of a tick is (peak dB + 50) / 50 clamped to 0…1, the previous level again when no
// buffer arrived since the last tick. stop() stops the stream (after its last callback), drains the rest,
// finishes the file and hands back its path.
//
// A stream whose device goes away stops delivering; the take then ends at what it had when stop() is called.
// The file is left in the temporary folder (the launch-time sweep removes it); the studio refers to it.
//
// Threads: main thread, except the capture callback (device thread: ring producer only).

#include "audio/AudioBuffer.h"
#include "audio/SpscRing.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

class AudioFileWriter;
class AudioStream;
class Resampler;

class StickerVoiceRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)

public:
    static constexpr double sampleRate = 44100;
    static constexpr int bitRate = 128000;
    static constexpr int meterIntervalMs = 33;
    // Frames per capture buffer asked of the device (about 23 ms).
    static constexpr int bufferFrames = 1024;

    explicit StickerVoiceRecorder(QObject* parent = nullptr);
    ~StickerVoiceRecorder() override;

    bool isRecording() const { return m_isRecording; }
    // Seconds of the running (or last) take.
    double elapsed() const { return m_elapsed; }
    // The Japanese text of the last failure to start.
    const std::optional<QString>& lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    // Why the last take could not be written whole (a full disk), when it could not; cleared by start().
    const std::optional<QString>& takeFailure() const { return m_takeFailure; }
    // One level (0…1) per meter tick of the current take, oldest first.
    const QList<float>& levels() const { return m_levels; }

    // Begins a new take; false (and lastError set) when the input cannot be opened or the file not made.
    bool start();
    // Ends the take and returns the file of the most recent successful start (nothing before the first).
    std::optional<QString> stop();

    // The level for a peak in decibels of full scale: −50 dB and below 0, 0 dB and above 1.
    static float levelForPeakDecibels(double decibels);

    // The input stream while a take runs (tests step a manual-pace virtual input through it).
    AudioStream* inputStream() const { return m_stream.get(); }
    // Drains what the input delivered so far, as the meter tick does (tests call it between steps).
    void tick();

signals:
    void changed();

private:
    struct Slot {
        std::vector<float> samples;
        int frames = 0;
    };
    void drain();
    void writeSamples(const float* samples, int64_t frames);
    void fail(const QString& text);

    bool m_isRecording = false;
    double m_elapsed = 0;
    std::optional<QString> m_lastError;
    QList<float> m_levels;
    std::optional<QString> m_path;
    std::optional<QString> m_takeFailure;
    float m_lastLevel = 0;

    QTimer m_timer;
    std::unique_ptr<AudioStream> m_stream;
    struct Capture {
        std::unique_ptr<SpscRing<Slot>> ring; // producer: device thread; consumer: main thread
        int slotFrames = 0;                   // set before the stream starts
    };
    std::unique_ptr<Capture> m_capture; // lives as long as the stream
    std::unique_ptr<AudioFileWriter> m_writer;
    std::unique_ptr<Resampler> m_resampler; // only when the device's rate is not 44,100 Hz
    AudioBuffer m_converted;                // resampler output, grown as needed on the main thread
};
