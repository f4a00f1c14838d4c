#pragma once

// The capture engine of one editor window: meters the input, feeds the headphone monitor, hands every
// captured block of a take to the live transcriber and writes the take: one main file plus a two-channel
// 16-bit safety copy of the strip mix.
//
// Design note
// -----------
// Three threads, so that neither a slow disk nor a busy processor costs a captured frame:
// - The device thread runs the capture callback. It only copies the captured frames into the capture
//   ring (SpscRing of blocks of 4096 frames, made when the capture starts), joining short device buffers
//   into whole blocks. A full ring drops the frames and counts them; nothing else happens there.
// - The processing thread drains the capture ring. Per block: the metered stereo mix (the channel-strip
//   mixer), the main file's channels for the take's channel mode, the recording callback, the monitor
//   block and the meters, which it hands to the main thread (one queued call per block). While a take
//   runs it copies the block's file channels and mix into the write ring (sized for `writeRingSeconds`
//   of audio, 20 s by default), again counting a full ring as dropped, never waiting.
// - The take's writer thread drains the write ring into the main file and the safety copy, and about
//   once a second checkpoints both (a WAV header that states the current length, a closed fragment of a
//   growing M4A), so that a killed process leaves both files readable up to the last second or so. A take
//   also leaves a marker file "<main file>.recording" until it ends; RecordingRecovery finds takes whose
//   marker survived and repairs their files. When a compressed take ends, its fragmented M4A is rewritten
//   as a plain one (packets unchanged), so that it lines up with the safety copy sample for sample.
// Failed writes of the main file are counted; the first clears `audioWriteHealthy`. After a failed write
// (a full disk, an I/O error) the file is written no more, since a partly written frame would shift every
// later frame across the channels, and every later block counts as a failed write. What it holds stays
// readable: a WAV's header was brought up to date at the last checkpoint, and is again when the take
// ends; a growing M4A is cut back to its last whole fragment (to nothing when the disk filled before the
// first one). The safety copy goes on independently; its own failures are not counted. When a take ends,
// `lastTakeAudio` says which file holds its audio: the main file, or, when its writes failed or it is
// unreadable, the safety copy.
// Blocks a take lost because a ring was full are published in `droppedBufferCount` (reset at every take).
//
// Takes are never deleted here: the files stay in their folder until whoever imports them decides. Only
// a take that cannot start removes the files it had just made.
//
// Threads: every member function, and every signal, on the owner (main) thread. The recording callback
// and the providers of strips and master gain are called on the processing thread.

#include "audio/AudioFileReader.h"
#include "audio/AudioMixer.h"
#include "audio/RecordingMeters.h"
#include "audio/RecordingRecovery.h"
#include "audio/RecordingSettings.h"
#include "model/ChannelStrip.h"
#include "platform/AudioDeviceManager.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// What the headphone monitor plays.
struct MonitorSelection {
    enum class Kind { off, single, mix };
    Kind kind = Kind::off;
    int channel = 0; // for single: the input channel, from 0

    static MonitorSelection off() { return {}; }
    static MonitorSelection mix() { return {Kind::mix, 0}; }
    static MonitorSelection single(int channel) { return {Kind::single, channel}; }
    bool isOff() const { return kind == Kind::off; }
    friend bool operator==(const MonitorSelection& a, const MonitorSelection& b) {
        return a.kind == b.kind && (a.kind != Kind::single || a.channel == b.channel);
    }
};

// One file of a take as the writer thread sees it. The standard one is an AudioFileWriter; tests put in
// others (a writer that fails).
class RecordingFileSink {
public:
    virtual ~RecordingFileSink() = default;
    // Each throws MediaError on failure.
    virtual void write(const float* const* channels, int64_t frames) = 0;
    virtual void checkpoint() = 0;
    virtual void finish() = 0;
};
using RecordingFileOpener =
    std::function<std::unique_ptr<RecordingFileSink>(const QString& path, const AudioFileSettings& settings)>;

class RecordingEngine : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isMonitoring READ isMonitoring NOTIFY isMonitoringChanged)
    Q_PROPERTY(bool audioWriteHealthy READ audioWriteHealthy NOTIFY audioWriteHealthyChanged)
    Q_PROPERTY(int writeFailureCount READ writeFailureCount NOTIFY writeFailureCountChanged)
    Q_PROPERTY(qint64 droppedBufferCount READ droppedBufferCount NOTIFY droppedBufferCountChanged)
    Q_PROPERTY(bool inputFailed READ inputFailed NOTIFY inputFailedChanged)
    Q_PROPERTY(int inputChannelCount READ inputChannelCount NOTIFY inputChannelCountChanged)
    Q_PROPERTY(QString inputDeviceName READ inputDeviceName NOTIFY inputDeviceNameChanged)
    Q_PROPERTY(float level READ level NOTIFY levelsChanged)
    Q_PROPERTY(QList<float> channelLevels READ channelLevels NOTIFY levelsChanged)
    Q_PROPERTY(float mixLevel READ mixLevel NOTIFY levelsChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QList<QList<float>> liveWaveforms READ liveWaveforms NOTIFY waveformsChanged)
    Q_PROPERTY(QList<float> mixWaveform READ mixWaveform NOTIFY waveformsChanged)
    Q_PROPERTY(double monitorVolume READ monitorVolume WRITE setMonitorVolume NOTIFY monitorVolumeChanged)
    Q_PROPERTY(quint32 selectedDeviceID READ selectedDeviceID NOTIFY selectedDeviceIDChanged)

public:
    explicit RecordingEngine(QObject* parent = nullptr);
    ~RecordingEngine() override;

    // The error of a take that cannot start: domain "Corvale", code 1.
    static constexpr int noInputErrorCode = 1;

    bool isRecording() const { return m_isRecording; }
    bool isMonitoring() const { return m_isMonitoring; }
    bool audioWriteHealthy() const { return m_audioWriteHealthy; }
    int writeFailureCount() const { return m_writeFailureCount; }
    qint64 droppedBufferCount() const { return m_droppedBufferCount; }
    // The input stopped delivering during the take (its device or sound server went away); checked with
    // the elapsed time, reset at every take.
    bool inputFailed() const { return m_inputFailed; }
    int inputChannelCount() const { return m_inputChannelCount; }
    QString inputDeviceName() const { return m_inputDeviceName; }
    float level() const { return m_level; }
    QList<float> channelLevels() const { return m_channelLevels; }
    float mixLevel() const { return m_mixLevel; }
    double elapsed() const { return m_elapsed; }
    QList<QList<float>> liveWaveforms() const { return m_liveWaveforms; }
    QList<float> mixWaveform() const { return m_mixWaveform; }
    double waveformPointsPerSecond() const { return m_waveformPointsPerSecond; }

    // The main file and safety copy of the current or last take; empty before the first take, the safety
    // copy also when it could not be opened.
    QString currentFilePath() const { return m_currentFilePath; }
    QString backupFilePath() const { return m_backupFilePath; }
    // Which file holds the last take's audio, judged when it ended: the main file while its writes stayed
    // healthy and it is usable, else the safety copy when that is (tell the user so with
    // RecordingRecovery::safetyCopyNotice()), else none; none also before the first take ended. See
    // RecordingRecovery::usableAudio.
    TakeAudio lastTakeAudio() const { return m_lastTakeAudio; }
    QString lastTakeAudioPath() const {
        return m_lastTakeAudio == TakeAudio::mainFile     ? m_currentFilePath
               : m_lastTakeAudio == TakeAudio::safetyCopy ? m_backupFilePath
                                                          : QString();
    }
    // The input channels of a micsOnly take (empty for the other modes).
    QList<int> activeRecordChannels() const { return m_activeRecordChannels; }
    RecordingChannelMode recordMode() const { return m_recordMode; }
    // The input frame position of the first frame of the current or last take (to line up other media).
    qint64 takeStartFrame() const { return m_takeStartFrame.load(); }

    // The strips and master gain the metered mix and the monitor use, and the callback that receives every
    // block of a take (all input channels, as captured, with its start time in seconds from the start of
    // the take). All three are called on the processing thread; setting one waits for the block in hand,
    // so that after a setter returns the old function is never called again.
    using StripsProvider = std::function<std::optional<QList<ChannelStrip>>()>;
    using MasterProvider = std::function<double()>;
    using RecordingBufferCallback = std::function<void(const AudioBufferView& buffer, double seconds)>;
    void setStripsProvider(StripsProvider provider);
    void setMasterProvider(MasterProvider provider);
    void setOnRecordingBuffer(RecordingBufferCallback callback);

    // Starts the capture; never throws (isMonitoring stays false when it cannot start).
    void startMonitoring();
    // Stops the capture; ignored while a take runs.
    void stopMonitoring();
    // Starts a take into `folder` / `fileName` (the extension becomes ".wav" for PCM). Throws DomainError
    // (domain "Corvale", code 1, "入力デバイスが見つかりません") without an input, the device's own error
    // when the input is there but would not open, MediaError when the main file cannot be made (diskFull
    // also when only the safety copy finds the disk full, as an M4A writes nothing before its first
    // fragment), or the folder's own failure; a take that cannot start leaves none of its files behind.
    // Does nothing while a take runs.
    void start(const QString& folder, const QString& fileName);
    // Ends the take: what the capture delivered until now is written and both files are finished before
    // it returns. Returns the main file, or nothing when no take ran.
    std::optional<QString> stop();

    MonitorSelection monitor() const { return m_monitor; }
    void setMonitor(const MonitorSelection& selection);
    double monitorVolume() const { return m_monitorVolume; }
    // The headphone gain, held within 0…1: the monitor path has no limiter, so more could clip. A value
    // that is not a number changes nothing.
    void setMonitorVolume(double volume);

    // Input devices.
    QList<AudioInputDevice> availableDevices() const { return m_availableDevices; }
    quint32 selectedDeviceID() const { return m_selectedDeviceID; }
    void refreshDevices();
    void refreshInputInfo();
    // The device switch of the device picker: only while no take runs; restarts a running capture on the
    // new input. Throws what AudioDeviceManager::setInputDevice throws.
    void switchInputDevice(quint32 deviceId);
    AudioInputEngine& captureEngine() { return m_capture; }

    // Tuning and test hooks; set while the capture is stopped.
    void setCaptureRingSeconds(double seconds) { m_captureRingSeconds = seconds; }
    void setWriteRingSeconds(double seconds) { m_writeRingSeconds = seconds; }
    void setFileOpener(RecordingFileOpener opener) { m_fileOpener = std::move(opener); }
    // Input frames the processing thread has handled since the capture started (any thread).
    qint64 processedFrames() const { return m_processedFrames.load(std::memory_order_acquire); }
    // Frames of the current or last take the writer thread has handed to the files (any thread).
    qint64 writtenFrames() const { return m_writtenFrames.load(std::memory_order_acquire); }
    // CPU seconds the last or current take's writer thread used (any thread).
    double writerCpuSeconds() const { return m_writerCpuSeconds.load(std::memory_order_relaxed); }
    // CPU seconds the processing thread used since the capture started (any thread).
    double processingCpuSeconds() const { return m_processingCpuSeconds.load(std::memory_order_relaxed); }

signals:
    void isRecordingChanged();
    void isMonitoringChanged();
    void audioWriteHealthyChanged();
    void writeFailureCountChanged();
    void droppedBufferCountChanged();
    void inputFailedChanged();
    void inputChannelCountChanged();
    void inputDeviceNameChanged();
    void levelsChanged();
    void elapsedChanged();
    void waveformsChanged();
    void monitorChanged();
    void monitorVolumeChanged();
    void availableDevicesChanged();
    void selectedDeviceIDChanged();

private:
    struct CaptureBlock;
    struct WriteBlock;
    struct Take;
    struct Pipeline;

    void processingLoop(Pipeline& p);
    void processBlock(Pipeline& p, CaptureBlock& block);
    void writerLoop(std::shared_ptr<Take> take);
    void publishMeters(const RecordingMeterReading& reading, bool recording, qint64 dropped);
    void startMonitorOutput();
    void stopMonitorOutput();
    void onTimer();
    void setAudioWriteHealthy(bool healthy);
    void setWriteFailureCount(int count);
    void setIsMonitoring(bool value);

    AudioInputEngine m_capture;
    std::optional<DomainError> m_captureError; // why the capture last failed to start, until it starts
    std::unique_ptr<Pipeline> m_pipeline;      // rings and threads of the running capture

    // Published state (main thread).
    bool m_isRecording = false;
    bool m_isMonitoring = false;
    bool m_audioWriteHealthy = true;
    int m_writeFailureCount = 0;
    qint64 m_droppedBufferCount = 0;
    bool m_inputFailed = false;
    int m_inputChannelCount = 0;
    QString m_inputDeviceName;
    float m_level = 0;
    QList<float> m_channelLevels;
    float m_mixLevel = 0;
    double m_elapsed = 0;
    QList<QList<float>> m_liveWaveforms;
    QList<float> m_mixWaveform;
    double m_waveformPointsPerSecond = 12.0;
    MonitorSelection m_monitor;
    double m_monitorVolume = 1.0;
    QList<AudioInputDevice> m_availableDevices;
    quint32 m_selectedDeviceID = 0;

    // The take (main thread).
    QString m_currentFilePath;
    QString m_backupFilePath;
    TakeAudio m_lastTakeAudio = TakeAudio::none;
    QList<int> m_activeRecordChannels;
    RecordingChannelMode m_recordMode = RecordingChannelMode::micsOnly;
    std::atomic<qint64> m_takeStartFrame{0};
    std::shared_ptr<Take> m_take;
    std::thread m_writer;
    QTimer m_timer;
    QElapsedTimer m_startClock;

    double m_captureRingSeconds = 5.0;
    double m_writeRingSeconds = 20.0;
    RecordingFileOpener m_fileOpener;
    std::atomic<qint64> m_processedFrames{0};
    std::atomic<double> m_writerCpuSeconds{0};
    std::atomic<double> m_processingCpuSeconds{0};
    std::atomic<qint64> m_writtenFrames{0};

    std::mutex m_callbackMutex; // guards the three functions below against their setters
    StripsProvider m_stripsProvider;
    MasterProvider m_masterProvider;
    RecordingBufferCallback m_onRecordingBuffer;
};
