/*
 * Captures input audio in fixed 4096-frame blocks and records takes across three threads. The
 * device callback copies its buffers into a capture ring of preallocated blocks. A processing
 * thread reads each block, downmixes it through the strips for the meters and the safety copy,
 * copies it into the current take's write ring, feeds the optional monitor output and posts meter
 * readings to the main thread. A writer thread per take drains the write ring into the main file
 * and a stereo safety copy, checkpointing them about once a second. start() starts the pipeline
 * when it is not running. stop() waits for the processing thread to catch up, then lets the writer
 * finish the files.
 */
#include "audio/RecordingEngine.h"

#include "audio/AudioFileWriter.h"
#include "audio/MediaError.h"
#include "audio/RecordingMonitor.h"
#include "audio/RecordingRecovery.h"
#include "audio/SpscRing.h"
#include "platform/DomainError.h"
#include "platform/FileSafety.h"
#include "platform/PublishedValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

namespace {

// Frames per block: the capture is asked for buffers of this size, and the capture ring carries blocks of
// exactly this size whatever the device delivers, so that meters and waveforms come at one point per 4096
// frames.
constexpr int kBlockFrames = 4096;
// How long the processing and writer loops sleep when their ring is empty before they poll it
// again.
constexpr auto kIdleWait = std::chrono::milliseconds(2);
// Written audio is checkpointed once this much time has passed since the last checkpoint, both
// while blocks keep coming and once the ring runs dry.
constexpr auto kCheckpointInterval = std::chrono::seconds(1);
// onTimer marks the write unhealthy when the main file is still smaller than this more than 3 s
// into a take.
constexpr qint64 kMinimumHealthyBytes = 8192;

// CPU time of the calling thread only, so the processing loop and the writer loop each report
// their own load.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

size_t slotsFor(double seconds, double sampleRate) {
    // Ring slots for `seconds` of audio, at least 4. E.g. 2 s at 48000 Hz is 96000 / 4096 = 23.4,
    // rounded up to 24 blocks.
    return size_t(std::max(4.0, std::ceil(seconds * sampleRate / kBlockFrames)));
}

// The standard file sink. It forwards writes and checkpoints to AudioFileWriter and, on finish,
// turns a fragmented M4A into a plain one, also when finishing failed.
class WriterSink final : public RecordingFileSink {
public:
    WriterSink(const QString& path, const AudioFileSettings& settings) : m_writer(path, settings, true) {}
    void write(const float* const* channels, int64_t frames) override { m_writer.write(channels, frames); }
    void checkpoint() override { m_writer.checkpoint(); }
    void finish() override {
        try {
            m_writer.finish();
        } catch (const DomainError&) {
            finalize(); // what a failed write left, cut back to its whole fragments
            // The error still reaches writerLoop, which counts it as a failure unless the main
            // file had already failed.
            throw;
        }
        finalize();
    }

private:
    void finalize() {
        if (m_writer.settings().container == AudioContainer::m4a) {
            // The growing file is fragmented; the finished take becomes a plain M4A. Should that fail, the
            // fragmented file stays: readable, only with the encoder's priming in front.
            RecordingRecovery::finalizeM4a(m_writer.path());
        }
    }

    AudioFileWriter m_writer;
};

std::unique_ptr<RecordingFileSink> openStandardSink(const QString& path, const AudioFileSettings& settings) {
    return std::make_unique<WriterSink>(path, settings);
}

} // namespace

// One capture ring slot. `position` is the device frame of its first sample, and `frames` grows to
// 4096 as device buffers are joined; only full blocks are committed.
struct RecordingEngine::CaptureBlock {
    std::vector<float> samples;   // channels × kBlockFrames
    std::vector<float*> pointers; // each channel's start in `samples`
    qint64 position = 0;
    int frames = 0;
};

// One write ring slot: the file's channels plus the stereo mix for the safety copy, copied out by
// the processing thread so that the capture slot can be released at once.
struct RecordingEngine::WriteBlock {
    std::vector<float> main;                // file channels × kBlockFrames
    std::vector<const float*> mainChannels; // each file channel's start in `main`, one per channel
    std::vector<float> mix;                 // 2 × kBlockFrames
    int frames = 0;
    bool hasMix = false;
};

// The state of one recording, shared through shared_ptr by the main, processing and writer
// threads, so the writer can still finish its files after the pipeline has dropped its reference.
struct RecordingEngine::Take {
    // Every slot, with its channel pointers for as many channels as the file has, is made here, when the
    // take starts; nothing is allocated for a block later.
    Take(size_t slotCount, int fileChannels)
        : ring(slotCount, [fileChannels] {
              WriteBlock block;
              // E.g. 2 file channels give 8192 floats for `main` and another 8192 for `mix`.
              block.main.assign(size_t(fileChannels) * kBlockFrames, 0.0f);
              for (int c = 0; c < fileChannels; ++c) {
                  block.mainChannels.push_back(block.main.data() + size_t(c) * kBlockFrames);
              }
              block.mix.assign(size_t(2) * kBlockFrames, 0.0f);
              return block; // moving keeps the samples where the pointers point
          }) {}

    RecordingChannelMode mode = RecordingChannelMode::all;
    std::vector<int> channels; // micsOnly: the input channel of each file channel
    int fileChannels = 0;
    std::unique_ptr<RecordingFileSink> main;
    std::unique_ptr<RecordingFileSink> safety;
    QString markerPath;
    SpscRing<WriteBlock> ring;
    // Processing thread.
    qint64 recordedFrames = 0;
    // Set on the first block the processing thread sees for this take, which also stores that
    // block's device position as the take's start frame.
    bool started = false;
    // Any thread.
    std::atomic<bool> finishing{false};
    // Main-file blocks that failed: the failing block and each later one, since a failed file is
    // written no more.
    std::atomic<int> failures{0};
    std::atomic<qint64> dropped{0}; // blocks lost to a full write ring
    // Subtracted from the capture ring's running drop count, so a take reports only the losses
    // that happened during it.
    qint64 captureDropsAtStart = 0; // the capture ring's losses before the take
};

// Everything one capture run needs. It is made when monitoring starts and freed only after its
// processing thread has been joined.
struct RecordingEngine::Pipeline {
    // Every capture slot is allocated here with its channel pointers, for m_captureRingSeconds of
    // audio, so the device callback never allocates.
    Pipeline(int channelCount, double rate, double ringSeconds)
        : channels(channelCount), sampleRate(rate), ring(slotsFor(ringSeconds, rate), [channelCount] {
              CaptureBlock block;
              block.samples.assign(size_t(channelCount) * kBlockFrames, 0.0f);
              for (int c = 0; c < channelCount; ++c) {
                  block.pointers.push_back(block.samples.data() + size_t(c) * kBlockFrames);
              }
              return block; // moving keeps the samples where the pointers point
          }) {
        // The mix holds both stereo channels back to back, and mixPointers point at each half for
        // downmix's planar output.
        mix.assign(size_t(2) * kBlockFrames, 0.0f);
        mixPointers[0] = mix.data();
        mixPointers[1] = mix.data() + kBlockFrames;
        cue.assign(kBlockFrames, 0.0f);
    }

    const int channels;
    const double sampleRate;
    SpscRing<CaptureBlock> ring;
    // Device thread.
    CaptureBlock* filling = nullptr;
    // Any thread.
    std::atomic<qint64> committedFrames{0};
    std::atomic<qint64> dropped{0}; // device buffers (or parts of them) lost to a full ring
    std::atomic<bool> quit{false};
    std::thread thread;
    // Processing thread.
    AudioMixer meterMixer;
    std::vector<float> mix;
    float* mixPointers[2] = {nullptr, nullptr};
    std::vector<float> cue;
    RecordingMeterReading reading;
    qint64 lastPublishedDrops = -1;
    // The take, handed over under the lock (the processing thread takes its own reference per block).
    std::mutex takeMutex;
    std::shared_ptr<Take> take;
    // The monitor, changed by the main thread under the lock.
    std::mutex monitorMutex;
    std::unique_ptr<RecordingMonitorOutput> monitor;
    MonitorSelection selection;
    AudioMixer monitorMixer;
};

RecordingEngine::RecordingEngine(QObject* parent) : QObject(parent) {
    // Every 250 ms during a take, onTimer updates the elapsed time and checks the input and the
    // main file's growth.
    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, &RecordingEngine::onTimer);
}

RecordingEngine::~RecordingEngine() {
    // stop() comes first, because stopMonitoring() returns without doing anything while a take is
    // recording.
    stop();
    stopMonitoring();
}

void RecordingEngine::setStripsProvider(StripsProvider provider) {
    // This is the lock the processing thread holds while it calls the providers, so a provider is
    // never replaced in the middle of a call.
    std::lock_guard lock(m_callbackMutex);
    m_stripsProvider = std::move(provider);
}

void RecordingEngine::setMasterProvider(MasterProvider provider) {
    std::lock_guard lock(m_callbackMutex);
    m_masterProvider = std::move(provider);
}

void RecordingEngine::setOnRecordingBuffer(RecordingBufferCallback callback) {
    std::lock_guard lock(m_callbackMutex);
    m_onRecordingBuffer = std::move(callback);
}

// ---- capture ----

void RecordingEngine::startMonitoring() {
    // Already capturing: only the published flag is set.
    if (m_pipeline && m_capture.isRunning()) {
        setIsMonitoring(true);
        return;
    }
    // An invalid format means there is no usable input; monitoring stays off, and start() then
    // reports that no input was found.
    const AudioStreamFormat format = m_capture.inputFormat();
    if (!format.isValid()) {
        return;
    }
    if (m_inputChannelCount != format.channels) {
        m_inputChannelCount = format.channels;
        emit inputChannelCountChanged();
    }
    // The pipeline and its thread exist before the capture starts, so the callback always has a
    // ring to write into.
    auto pipeline = std::make_unique<Pipeline>(format.channels, format.sampleRate, m_captureRingSeconds);
    Pipeline* p = pipeline.get();
    m_processedFrames.store(0);
    m_processingCpuSeconds.store(0);
    // The thread holds a raw pointer. Every path that frees the pipeline sets quit and joins the
    // thread first.
    p->thread = std::thread([this, p] { processingLoop(*p); });
    m_pipeline = std::move(pipeline);

    // The capture callback: copies into the ring, joining device buffers into whole blocks. Nothing else.
    auto capture = [p](const AudioBufferView& buffer, qint64 framePosition) {
        // Device channels beyond the pipeline's are ignored; pipeline channels the device lacks
        // are zero-filled below.
        const int channels = std::min(buffer.channelCount, p->channels);
        int done = 0;
        while (done < buffer.frameCount) {
            // Starts a new block. With the ring full, the rest of this device buffer is lost and
            // counted as one drop.
            if (!p->filling) {
                p->filling = p->ring.beginWrite();
                if (!p->filling) {
                    p->dropped.fetch_add(1, std::memory_order_relaxed);
                    return;
                }
                // E.g. a 1024-frame buffer at device frame 8000 that completes a block after 512
                // frames starts the next block at frame 8512.
                p->filling->position = framePosition + done;
                p->filling->frames = 0;
            }
            CaptureBlock& block = *p->filling;
            const int n = std::min(buffer.frameCount - done, kBlockFrames - block.frames);
            for (int c = 0; c < p->channels; ++c) {
                float* out = block.pointers[size_t(c)] + block.frames;
                if (c < channels) {
                    std::memcpy(out, buffer.channels[c] + done, sizeof(float) * size_t(n));
                } else {
                    std::memset(out, 0, sizeof(float) * size_t(n));
                }
            }
            block.frames += n;
            done += n;
            // Only a full block is committed. A partly filled one stays in `filling` and is
            // completed by the next device buffers.
            if (block.frames == kBlockFrames) {
                p->ring.commitWrite();
                p->filling = nullptr;
                // Counted after the commit, so stop() never waits for frames the ring does not
                // hold yet.
                p->committedFrames.fetch_add(kBlockFrames, std::memory_order_release);
            }
        }
    };
    try {
        m_capture.start(capture, kBlockFrames);
        m_captureError.reset();
    } catch (const DomainError& error) {
        m_captureError = error; // what start() reports when asked to record now
        // The pipeline is taken down in the same order as in stopMonitoring: capture off, thread
        // joined, then freed.
        m_capture.stop();
        p->quit.store(true);
        p->thread.join();
        m_pipeline.reset();
        setIsMonitoring(false);
        return;
    }
    setIsMonitoring(true);
    // A monitor selected while capture was off starts now that there is a pipeline to feed it.
    if (!m_monitor.isOff()) {
        startMonitorOutput();
    }
}

void RecordingEngine::stopMonitoring() {
    // While a take runs, the capture and the pipeline stay up; stop() must come first.
    if (m_isRecording) {
        return;
    }
    // Turning the monitor off first closes its output while the pipeline still exists.
    setMonitor(MonitorSelection::off());
    m_capture.stop();
    if (m_pipeline) {
        m_pipeline->quit.store(true);
        m_pipeline->thread.join();
        m_pipeline.reset();
    }
    setIsMonitoring(false);
    m_channelLevels.clear();
    m_level = 0;
    emit levelsChanged();
}

void RecordingEngine::processingLoop(Pipeline& p) {
    const double cpuStart = threadCpuSeconds();
    // Polls the ring with short sleeps; the device callback only writes into it and never signals.
    while (!p.quit.load(std::memory_order_acquire)) {
        CaptureBlock* block = p.ring.beginRead();
        if (!block) {
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        processBlock(p, *block);
        // Read before commitRead, because after that the device thread may refill the slot.
        const int frames = block->frames;
        p.ring.commitRead();
        // Counted only after the block is fully handled, so stop() knows that every committed
        // frame has reached the take.
        m_processedFrames.fetch_add(frames, std::memory_order_release);
        m_processingCpuSeconds.store(threadCpuSeconds() - cpuStart, std::memory_order_relaxed);
    }
}

void RecordingEngine::processBlock(Pipeline& p, CaptureBlock& block) {
    const int frames = block.frames;
    const AudioBufferView view{block.pointers.data(), p.channels, frames};

    // The providers and the buffer callback run under this lock, which the setters also take. It
    // is released before the meters.
    std::unique_lock callbacks(m_callbackMutex);
    std::optional<QList<ChannelStrip>> strips;
    if (m_stripsProvider) {
        strips = m_stripsProvider();
    }
    const float master = m_masterProvider ? float(m_masterProvider()) : 1.0f;
    // Null when there is no provider or it gave no strips; downmix then gets no strip list.
    const QList<ChannelStrip>* stripList = strips ? &*strips : nullptr;

    // The metered stereo mix: the safety copy, a stereoMix take and the mix meter.
    p.meterMixer.downmix(block.pointers.data(), p.channels, p.sampleRate, p.mixPointers, 2, frames, stripList,
                         master);

    // Read once per block under its own lock. The local reference keeps the take alive for this
    // block even if stop() clears it meanwhile.
    std::shared_ptr<Take> take;
    {
        std::lock_guard lock(p.takeMutex);
        take = p.take;
    }
    if (take) {
        if (!take->started) {
            take->started = true;
            // The device position of the take's first block, which places the take's start in the
            // capture's frame count.
            m_takeStartFrame.store(block.position);
        }
        // With the write ring full this block is lost to the files, but recordedFrames, the buffer
        // callback and the meters still advance.
        if (WriteBlock* out = take->ring.beginWrite()) {
            for (int i = 0; i < take->fileChannels; ++i) {
                const float* in = nullptr;
                switch (take->mode) {
                // all: file channel i is input channel i, and a file channel beyond the input is
                // silent.
                case RecordingChannelMode::all:
                    in = i < p.channels ? view.channels[i] : nullptr;
                    break;
                case RecordingChannelMode::micsOnly: {
                    // micsOnly: file channel i takes the i-th enabled mic channel that start()
                    // chose.
                    const int c = take->channels[size_t(i)];
                    in = c < p.channels ? view.channels[c] : nullptr;
                    break;
                }
                // stereoMix: the two file channels are the metered mix.
                case RecordingChannelMode::stereoMix:
                    in = p.mixPointers[i];
                    break;
                }
                float* dst = out->main.data() + size_t(i) * kBlockFrames;
                if (in) {
                    std::memcpy(dst, in, sizeof(float) * size_t(frames));
                } else {
                    std::memset(dst, 0, sizeof(float) * size_t(frames));
                }
            }
            // The mix is always copied, because the safety copy is written from it whatever the
            // main file's mode.
            std::memcpy(out->mix.data(), p.mixPointers[0], sizeof(float) * size_t(frames));
            std::memcpy(out->mix.data() + kBlockFrames, p.mixPointers[1], sizeof(float) * size_t(frames));
            out->hasMix = true;
            out->frames = frames;
            take->ring.commitWrite();
        } else {
            take->dropped.fetch_add(1, std::memory_order_relaxed);
        }
        // The time before this block. E.g. the third 4096-frame block at 48000 Hz is reported at
        // 8192 / 48000 = 0.171 s.
        const double seconds = double(take->recordedFrames) / p.sampleRate;
        take->recordedFrames += frames;
        if (m_onRecordingBuffer) {
            m_onRecordingBuffer(view, seconds);
        }
    }

    // The monitor: one block per captured block, dropped when its queue is full.
    {
        std::lock_guard lock(p.monitorMutex);
        RecordingMonitorOutput* monitor = p.monitor.get();
        if (monitor && !p.selection.isOff() && monitor->isRunning()) {
            // mix: the monitor hears the same strips and master as the meter, but through its own
            // mixer state.
            if (p.selection.kind == MonitorSelection::Kind::mix) {
                if (float* const* out = monitor->beginBlock()) {
                    p.monitorMixer.downmix(view.channels, p.channels, p.sampleRate, out, 2, frames, stripList,
                                           master);
                    monitor->commitBlock(frames);
                }
            } else if (p.selection.channel >= 0 && p.selection.channel < p.channels) {
                // A cued channel plays as one centred, unmuted, unsoloed strip with its other
                // settings kept, at unity master, so mute and solo elsewhere do not silence it.
                const int c = p.selection.channel;
                ChannelStrip cue;
                if (stripList && c < stripList->size()) {
                    cue = stripList->at(c);
                } else {
                    // There is no strip for this channel: a default strip named after its 1-based
                    // number.
                    cue.name = QStringLiteral("CH %1").arg(c + 1);
                }
                cue.index = 0;
                cue.pan = 0;
                cue.isMuted = false;
                cue.isSolo = false;
                const QList<ChannelStrip> cueStrips{cue};
                if (float* const* out = monitor->beginBlock()) {
                    const float* mono[1] = {view.channels[c]};
                    p.monitorMixer.downmix(mono, 1, p.sampleRate, out, 2, frames, &cueStrips, 1.0f);
                    monitor->commitBlock(frames);
                }
            }
        }
    }
    // Released before metering, which uses only the strip list already copied.
    callbacks.unlock();

    // Meters.
    RecordingMeters::measure(view.channels, p.channels, frames, stripList, p.mixPointers, p.reading);
    // Losses are counted per take: the capture ring's since the take started and the write ring's.
    const qint64 drops =
        take ? p.dropped.load(std::memory_order_relaxed) - take->captureDropsAtStart + take->dropped.load()
             : 0;
    // Outside a take the drop count passed is 0, and publishMeters only ever raises the shown
    // count, so the last take's count stays visible.
    publishMeters(p.reading, take != nullptr, drops);
}

void RecordingEngine::publishMeters(const RecordingMeterReading& reading, bool recording, qint64 dropped) {
    // Copied into Qt lists here, so the queued call owns values that the next block's reading
    // cannot overwrite.
    QList<float> levels(reading.levels.begin(), reading.levels.end());
    QList<float> points(reading.points.begin(), reading.points.end());
    const float mixLevel = reading.mixLevel;
    const float mixPoint = reading.mixPoint;
    // Queued onto the main thread, where the published properties live.
    QMetaObject::invokeMethod(
        this,
        [this, levels = std::move(levels), points = std::move(points), mixLevel, mixPoint, recording,
         dropped] {
            if (!m_isMonitoring) {
                return; // a block still queued when the capture stopped
            }
            m_channelLevels = levels;
            m_level = levels.isEmpty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
            m_mixLevel = mixLevel;
            emit levelsChanged();
            // Only ever raised, so a reading posted before stop() cannot lower the final count
            // that stop() set.
            if (dropped > m_droppedBufferCount) {
                m_droppedBufferCount = dropped;
                emit droppedBufferCountChanged();
            }
            if (!recording) {
                return;
            }
            const int maxPoints = RecordingMeters::maxWaveformPoints(m_waveformPointsPerSecond);
            // Capped at both sizes, so a reading with more points than start() made lanes for is
            // cut short.
            const qsizetype lanes = std::min(points.size(), m_liveWaveforms.size());
            for (qsizetype i = 0; i < lanes; ++i) {
                RecordingMeters::appendWaveformPoint(m_liveWaveforms[i], points[i], maxPoints);
            }
            RecordingMeters::appendWaveformPoint(m_mixWaveform, mixPoint, maxPoints);
            emit waveformsChanged();
        },
        Qt::QueuedConnection);
}

// ---- takes ----

void RecordingEngine::start(const QString& folder, const QString& fileName) {
    if (m_isRecording) {
        return;
    }
    // Recording needs the capture pipeline, so it is started here when monitoring was off.
    if (!m_pipeline) {
        startMonitoring();
    }
    // Three outcomes: the capture is running; the capture failed to start and its own error is
    // rethrown; or there is no valid input format and the generic no-input error is thrown.
    if (!m_pipeline && m_captureError) {
        throw *m_captureError; // the input is there but would not open: say why
    }
    if (!m_pipeline) {
        throw DomainError(ErrorDomains::corvale, noInputErrorCode,
                          QStringLiteral("入力デバイスが見つかりません"));
    }
    const int n = m_pipeline->channels;
    const double sampleRate = m_pipeline->sampleRate;
    if (m_inputChannelCount != n) {
        m_inputChannelCount = n;
        emit inputChannelCountChanged();
    }
    if (!QDir().mkpath(folder)) {
        throw MediaError(MediaErrorCode::writeFailed, folder, QStringLiteral("cannot create the folder"));
    }

    // The channel mode and the mic list are read once per take, so a change made during a take
    // applies only to the next one.
    m_recordMode = RecordingSettings::channelMode();
    m_activeRecordChannels = m_recordMode == RecordingChannelMode::micsOnly
                                 ? RecordingSettings::enabledMicChannels(n)
                                 : QList<int>{};
    // E.g. a 4-channel input gives 4 file channels in all, as many as the enabled mics in
    // micsOnly, and 2 in stereoMix.
    const int fileChannels = m_recordMode == RecordingChannelMode::all ? n
                             : m_recordMode == RecordingChannelMode::micsOnly
                                 ? int(m_activeRecordChannels.size())
                                 : 2;

    // The take is named after what is really written: PCM as ".wav", AAC as ".m4a".
    QString name = FileSafety::safeFileName(fileName, QStringLiteral("rec"));
    const QFileInfo nameInfo(name);
    // base drops only the last suffix, e.g. a.b.wav gives a.b; a name without a suffix is used
    // whole.
    const QString base = nameInfo.suffix().isEmpty() ? name : nameInfo.completeBaseName();
    AudioFileSettings settings;
    // Compression applies only to mono or stereo; 3 or more channels are written as WAV even when
    // compression is chosen.
    if (RecordingSettings::useCompressed() && fileChannels < 3) {
        // 96000 bit/s per channel, e.g. 192000 for stereo.
        settings = AudioFileSettings::m4a(sampleRate, fileChannels, 96000 * fileChannels);
        if (nameInfo.suffix().compare(QStringLiteral("m4a"), Qt::CaseInsensitive) != 0) {
            name = base + QStringLiteral(".m4a");
        }
    } else {
        settings = AudioFileSettings::wav(sampleRate, fileChannels,
                                          RecordingSettings::bitDepth16() ? SampleEncoding::int16
                                                                          : SampleEncoding::int24);
        if (nameInfo.suffix().compare(QStringLiteral("wav"), Qt::CaseInsensitive) != 0) {
            name = base + QStringLiteral(".wav");
        }
    }
    const QString mainPath = QDir(folder).filePath(name);
    // m_fileOpener, when set, replaces the standard WriterSink for both files.
    const RecordingFileOpener open = m_fileOpener ? m_fileOpener : RecordingFileOpener(openStandardSink);

    auto take = std::make_shared<Take>(slotsFor(m_writeRingSeconds, sampleRate), fileChannels);
    take->mode = m_recordMode;
    take->fileChannels = fileChannels;
    for (int c : m_activeRecordChannels) {
        take->channels.push_back(c);
    }
    // A file that fails to open (a full disk) is not left behind empty, unless it was there before.
    const auto openOrRemove = [&open](const QString& path, const AudioFileSettings& fileSettings) {
        const bool existed = QFileInfo::exists(path);
        try {
            return open(path, fileSettings);
        } catch (...) {
            if (!existed) {
                QFile::remove(path);
            }
            throw;
        }
    };
    // Checked before opening, so a disk-full failure of the safety copy removes the main file only
    // if this start created it.
    const bool mainExisted = QFileInfo::exists(mainPath);
    take->main = openOrRemove(mainPath, settings); // a failure is thrown as is; no take starts
    const QString safetyPath = RecordingRecovery::safetyCopyPath(mainPath);
    QString backupPath;
    try {
        // The safety copy is always a 16-bit stereo WAV of the metered mix, made next to the main
        // file.
        take->safety = openOrRemove(safetyPath, AudioFileSettings::wav(sampleRate, 2, SampleEncoding::int16));
        backupPath = safetyPath;
    } catch (const MediaError& error) {
        if (error.mediaCode() == MediaErrorCode::diskFull) {
            // The main file has not failed yet only because nothing reached the disk (an M4A writes its
            // header with its first fragment): the take cannot be recorded.
            take->main.reset();
            if (!mainExisted) {
                QFile::remove(mainPath);
            }
            throw;
        }
        // Otherwise the take runs without a safety copy.
    } catch (const DomainError&) {
        // The take runs without a safety copy.
    }
    m_currentFilePath = mainPath;
    m_backupFilePath = backupPath;
    m_lastTakeAudio = TakeAudio::none;
    // The marker is written before any audio and is removed by stop() only after the writer has
    // finished.
    take->markerPath = RecordingRecovery::writeMarker(mainPath, m_backupFilePath);

    // One waveform point per block, e.g. 48000 / 4096 = 11.7 points per second.
    m_waveformPointsPerSecond = sampleRate / kBlockFrames;
    m_liveWaveforms = QList<QList<float>>(n);
    m_mixWaveform.clear();
    emit waveformsChanged();
    m_elapsed = 0;
    emit elapsedChanged();
    setWriteFailureCount(0);
    setAudioWriteHealthy(true);
    if (m_droppedBufferCount != 0) {
        m_droppedBufferCount = 0;
        emit droppedBufferCountChanged();
    }
    take->captureDropsAtStart = m_pipeline->dropped.load();
    if (m_inputFailed) {
        m_inputFailed = false;
        emit inputFailedChanged();
    }
    m_startClock.start();

    // The writer starts before the pipeline gets the take, so the write ring has its reader before
    // the first block arrives.
    m_take = take;
    m_writerCpuSeconds.store(0);
    m_writtenFrames.store(0);
    // Each take gets its own writer thread holding the take; stop() joins it.
    m_writer = std::thread([this, take] { writerLoop(take); });
    {
        // From here on, the processing thread copies each block into the take, and the first block
        // sets the take's start frame.
        std::lock_guard lock(m_pipeline->takeMutex);
        m_pipeline->take = take;
    }
    m_isRecording = true;
    emit isRecordingChanged();
    m_timer.start();
}

std::optional<QString> RecordingEngine::stop() {
    if (!m_isRecording) {
        return std::nullopt;
    }
    // Everything the capture delivered until now belongs to the take: let the processing thread catch up
    // (bounded, should it be stuck), then take the take away from it.
    if (m_pipeline) {
        // Frames committed by now. The wait gives up after 2 s, and blocks still unprocessed at
        // that point may miss the take.
        const qint64 target = m_pipeline->committedFrames.load(std::memory_order_acquire);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (m_processedFrames.load(std::memory_order_acquire) < target &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard lock(m_pipeline->takeMutex);
        // After this the next block sees no take; a block already in progress keeps its own
        // reference until it is done.
        m_pipeline->take.reset();
    }
    // The writer leaves its loop only with finishing set and its ring empty, so every block queued
    // before this is written before join returns.
    m_take->finishing.store(true, std::memory_order_release);
    m_writer.join();
    // The losses as the take counted them: its write ring's, plus the capture ring's since the
    // take began.
    const qint64 drops =
        m_take->dropped.load() + (m_pipeline ? m_pipeline->dropped.load() - m_take->captureDropsAtStart : 0);
    if (drops > m_droppedBufferCount) {
        m_droppedBufferCount = drops;
        emit droppedBufferCountChanged();
    }
    // Set from the take directly after join, so the final count does not depend on the writer's
    // queued calls.
    setWriteFailureCount(m_take->failures.load());
    if (m_take->failures.load() > 0) {
        setAudioWriteHealthy(false);
    }
    // Judged from both paths on disk and from whether the take stayed healthy.
    m_lastTakeAudio =
        RecordingRecovery::usableAudio(m_currentFilePath, m_backupFilePath, m_audioWriteHealthy);
    RecordingRecovery::removeMarker(m_take->markerPath);
    m_take.reset();
    m_timer.stop();
    // Elapsed is wall-clock time since start(), not a count of frames written.
    m_elapsed = double(m_startClock.elapsed()) / 1000.0;
    emit elapsedChanged();
    m_isRecording = false;
    emit isRecordingChanged();
    return m_currentFilePath;
}

void RecordingEngine::writerLoop(std::shared_ptr<Take> take) {
    const double cpuStart = threadCpuSeconds();
    // Local to this thread. Once a flag is false, that file is not written again in this take.
    bool mainOk = true;
    bool safetyOk = take->safety != nullptr;
    auto lastCheckpoint = std::chrono::steady_clock::now();
    bool dirty = false;

    const auto mainFailed = [&] {
        // A file whose write failed is written no more: a partly written frame would shift every later
        // frame across the channels. What it holds stays readable (finish() closes it, an M4A cut back to
        // its whole fragments); every later block counts as failed too.
        mainOk = false;
        // The running count is posted to the main thread, where max keeps a count that arrives
        // late from lowering a higher one.
        const int count = take->failures.fetch_add(1) + 1;
        QMetaObject::invokeMethod(
            this,
            [this, count] {
                setWriteFailureCount(std::max(count, m_writeFailureCount));
                setAudioWriteHealthy(false);
            },
            Qt::QueuedConnection);
    };
    const auto checkpoint = [&] {
        if (mainOk) {
            try {
                take->main->checkpoint();
            } catch (const DomainError&) {
                mainFailed();
            }
        }
        if (safetyOk) {
            try {
                take->safety->checkpoint();
            } catch (const DomainError&) {
                safetyOk = false;
            }
        }
        dirty = false;
        lastCheckpoint = std::chrono::steady_clock::now();
    };

    for (;;) {
        WriteBlock* block = take->ring.beginRead();
        if (!block) {
            // beginRead found nothing, but a block may have been committed since; the writer stops
            // only once finishing is set and the ring is also empty.
            if (take->finishing.load(std::memory_order_acquire) && take->ring.empty()) {
                break;
            }
            // While idle with unflushed writes, a checkpoint still comes once the interval has
            // passed, so the last written blocks do not wait for the next one.
            if (dirty && std::chrono::steady_clock::now() - lastCheckpoint >= kCheckpointInterval) {
                checkpoint();
            }
            std::this_thread::sleep_for(kIdleWait);
            continue;
        }
        if (mainOk) {
            try {
                take->main->write(block->mainChannels.data(), block->frames);
            } catch (const DomainError&) {
                mainFailed();
            }
        } else {
            // After a main failure each later block adds one failure, so the count tracks the
            // blocks the file lost.
            take->failures.fetch_add(1);
        }
        // The safety copy gets the stereo mix of every block, whatever the main file's channel
        // mode.
        if (safetyOk && block->hasMix) {
            const float* mix[2] = {block->mix.data(), block->mix.data() + kBlockFrames};
            try {
                take->safety->write(mix, block->frames);
            } catch (const DomainError&) {
                safetyOk = false; // the safety copy's failures are not counted
            }
        }
        const int frames = block->frames;
        // The slot is released only after both writes, because they read straight from it.
        take->ring.commitRead();
        m_writtenFrames.fetch_add(frames, std::memory_order_release);
        dirty = true;
        if (std::chrono::steady_clock::now() - lastCheckpoint >= kCheckpointInterval) {
            checkpoint();
        }
        m_writerCpuSeconds.store(threadCpuSeconds() - cpuStart, std::memory_order_relaxed);
    }

    // Finish both files, also after a failure: a failed file is closed with a header for what it holds.
    try {
        // An error while finishing counts as a failure only if the main file had not already
        // failed.
        take->main->finish();
    } catch (const DomainError&) {
        if (mainOk) {
            mainFailed();
        }
    }
    if (take->safety) {
        try {
            take->safety->finish();
        } catch (const DomainError&) {
        }
    }
    // The sinks are released on this thread, so after join the take holds no open files.
    take->main.reset();
    take->safety.reset();
    m_writerCpuSeconds.store(threadCpuSeconds() - cpuStart, std::memory_order_relaxed);
}

void RecordingEngine::onTimer() {
    if (!m_isRecording) {
        return;
    }
    m_elapsed = double(m_startClock.elapsed()) / 1000.0;
    emit elapsedChanged();
    const AudioStream* stream = m_capture.stream();
    // Reported once per take; start() clears the flag.
    if (!m_inputFailed && stream && stream->hasFailed()) {
        m_inputFailed = true;
        emit inputFailedChanged();
    }
    // A main file still under 8192 bytes after 3 s of recording is taken as not being written.
    if (m_audioWriteHealthy && m_elapsed > 3.0 && !m_currentFilePath.isEmpty()) {
        const QFileInfo info(m_currentFilePath);
        if (info.exists() && info.size() < kMinimumHealthyBytes) {
            setAudioWriteHealthy(false);
        }
    }
}

void RecordingEngine::setAudioWriteHealthy(bool healthy) {
    publishChange(this, m_audioWriteHealthy, healthy, &RecordingEngine::audioWriteHealthyChanged);
}

void RecordingEngine::setWriteFailureCount(int count) {
    publishChange(this, m_writeFailureCount, count, &RecordingEngine::writeFailureCountChanged);
}

void RecordingEngine::setIsMonitoring(bool value) {
    publishChange(this, m_isMonitoring, value, &RecordingEngine::isMonitoringChanged);
}

// ---- monitor ----

void RecordingEngine::setMonitor(const MonitorSelection& selection) {
    if (selection == m_monitor) {
        return;
    }
    m_monitor = selection;
    if (selection.isOff()) {
        stopMonitorOutput();
    } else {
        startMonitorOutput();
    }
    emit monitorChanged();
}

void RecordingEngine::setMonitorVolume(double volume) {
    // NaN is ignored, since std::clamp would pass it through unchanged.
    if (std::isnan(volume)) {
        return;
    }
    volume = std::clamp(volume, 0.0, 1.0);
    m_monitorVolume = volume;
    // Applied at once to a running monitor under its lock; a monitor opened later gets the volume
    // in startMonitorOutput.
    if (m_pipeline) {
        std::lock_guard lock(m_pipeline->monitorMutex);
        if (m_pipeline->monitor) {
            m_pipeline->monitor->setVolume(float(volume));
        }
    }
    emit monitorVolumeChanged();
}

void RecordingEngine::startMonitorOutput() {
    // Any old output is closed first, so each selection opens a fresh output.
    stopMonitorOutput();
    if (!m_pipeline) {
        return; // starts with the capture
    }
    // Opened at the capture's rate and block size, so each processed block is one monitor block.
    auto output = std::make_unique<RecordingMonitorOutput>(m_pipeline->sampleRate, kBlockFrames);
    output->setVolume(float(m_monitorVolume));
    try {
        output->start();
    } catch (const DomainError&) {
        // The monitor cannot play: the selection returns to off.
        QMetaObject::invokeMethod(
            this, [this] { setMonitor(MonitorSelection::off()); }, Qt::QueuedConnection);
        // Returns without an output. The selection is reset by a queued call, because calling
        // setMonitor directly here would re-enter it from inside its own call.
        return;
    }
    std::lock_guard lock(m_pipeline->monitorMutex);
    m_pipeline->monitor = std::move(output);
    m_pipeline->selection = m_monitor;
    m_pipeline->monitorMixer = AudioMixer(); // fresh equaliser state for the new path
}

void RecordingEngine::stopMonitorOutput() {
    if (!m_pipeline) {
        return;
    }
    std::unique_ptr<RecordingMonitorOutput> output;
    {
        std::lock_guard lock(m_pipeline->monitorMutex);
        output = std::move(m_pipeline->monitor);
        // With the selection off too, a block processed before the monitor is replaced feeds
        // nothing.
        m_pipeline->selection = MonitorSelection::off();
    }
    // Closed outside the lock: its device thread never takes it, but closing waits for that thread.
}

// ---- devices ----

void RecordingEngine::refreshDevices() {
    m_availableDevices = AudioDeviceManager::inputDevices();
    emit availableDevicesChanged();
    // The selection becomes whatever chooseInputDevice picks from the list, the previous choice
    // and the system default.
    const quint32 chosen = AudioDeviceManager::chooseInputDevice(m_availableDevices, m_selectedDeviceID,
                                                                 AudioDevices::defaultInputDeviceId());
    if (chosen != m_selectedDeviceID) {
        m_selectedDeviceID = chosen;
        emit selectedDeviceIDChanged();
    }
    refreshInputInfo();
}

void RecordingEngine::refreshInputInfo() {
    // A negative count from an invalid format is published as 0.
    const int channels = std::max(m_capture.inputFormat().channels, 0);
    if (channels != m_inputChannelCount) {
        m_inputChannelCount = channels;
        emit inputChannelCountChanged();
    }
    const QString name = AudioDeviceManager::inputDeviceName(m_availableDevices, m_selectedDeviceID);
    if (name != m_inputDeviceName) {
        m_inputDeviceName = name;
        emit inputDeviceNameChanged();
    }
}

void RecordingEngine::switchInputDevice(quint32 deviceId) {
    // Never while a take records, and 0 is not a device to switch to.
    if (m_isRecording || deviceId == 0) {
        return;
    }
    const bool wasMonitoring = m_isMonitoring;
    // Capture stops for the switch and restarts afterwards only if it was running before.
    stopMonitoring();
    try {
        AudioDeviceManager::setInputDevice(deviceId, &m_capture);
    } catch (...) {
        // The capture restarts on the previous input.
        refreshInputInfo();
        if (wasMonitoring) {
            startMonitoring();
        }
        // The error still reaches the caller after the previous input is back.
        throw;
    }
    m_selectedDeviceID = deviceId;
    emit selectedDeviceIDChanged();
    refreshInputInfo();
    if (wasMonitoring) {
        startMonitoring();
    }
}
