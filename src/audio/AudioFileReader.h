#pragma once

// Reading any audio file the user brings, exactly to the sample.
//
// Design note
// -----------
// Aim: one reader for every audio file of the application (WAV, AIFF, FLAC, CAF through libsndfile;
// M4A/AAC, MP3, Ogg, and the sound of MP4/MOV video through FFmpeg) that hands out deinterleaved 32-bit
// float frames and agrees everywhere on what "frame n" is. Playback, export, waveforms, transcription,
// clap detection and the denoiser all read through it, so a time in seconds × the sample rate names the
// same sample in all of them.
//
// What frame 0 is: the first sample of the file's presentation. For AAC in MP4/M4A the encoder's priming
// samples (the edit list's media start, 1024 or 2112 samples) are removed, and the frame count is the edit
// list's length, so the padding of the last AAC packet is not read either. For MP3 the LAME/Xing delay
// and padding are removed when the file records them.
//
// Sample-exact seeking: seek(n) followed by read() gives exactly the samples a read from the start would
// give at n. WAV/AIFF/FLAC seek directly. MP4/MOV/M4A seek by timestamp to a point well before n (lossy
// decoders need a few packets of warm-up, MDCT overlap and MP3's bit reservoir) and decode forward,
// dropping what lies before n. Containers whose timestamps are not exact (MP3, ADTS, Ogg, Matroska…)
// decode forward from the current position, or from the start when n lies behind it.
//
// Frame count: exact, from the header for libsndfile formats and MP4/MOV; for the other containers it is
// counted by decoding the file once, the first time frameCount() is asked (a few seconds per hour of MP3).
//
// Samples: NaN and infinite samples, and samples more than 96 dB over full scale (beyond ±65536), of a
// damaged float file are read as silence (0).
//
// Memory: the reader holds one decoded packet at a time, never the file.
//
// Channels: a file may have at most maxChannelCount; one that states more is refused when it is opened,
// before any buffer is sized by its count (readers, mixers and the callers' buffers hold one array per
// channel, so a damaged header of a few bytes could otherwise ask for hundreds of them).
//
// Length: the length a header states (WAV, FLAC, CAF, MP4/MOV) is refused when it opens, as a damaged
// file, if it is more than maxFramesPerByte frames for each byte of the file, since callers size their
// buffers by it.
//
// Failures: opening throws MediaError(openFailed); any read or decode error in the middle of the file
// throws MediaError(readFailed). The end of the file is never confused with an error.
//
// Threads: a reader belongs to one thread at a time; separate readers of one file are independent.

#include "audio/AudioBuffer.h"

#include <QString>
#include <cstdint>
#include <memory>

// What a writer needs to make a file of the same kind (see AudioFileWriter).
enum class AudioContainer { wav, aiff, flac, caf, m4a, other };
enum class SampleEncoding { int16, int24, int32, float32, compressed };

struct AudioFileSettings {
    AudioContainer container = AudioContainer::wav;
    double sampleRate = 48000;
    int channelCount = 2;
    SampleEncoding encoding = SampleEncoding::int24;
    // Total bit rate in bits per second, for compressed formats (AAC); 0 when unknown or not compressed.
    int bitRate = 0;

    static AudioFileSettings wav(double sampleRate, int channelCount, SampleEncoding encoding) {
        return {AudioContainer::wav, sampleRate, channelCount, encoding, 0};
    }
    static AudioFileSettings m4a(double sampleRate, int channelCount, int bitRate) {
        return {AudioContainer::m4a, sampleRate, channelCount, SampleEncoding::compressed, bitRate};
    }
};

class AudioFileReader {
public:
    // The most channels a file the application reads may have: well above the inputs of any recording
    // interface, since the recorder keeps every input channel.
    static constexpr int maxChannelCount = 128;
    // The most frames a byte of a file may stand for: a header that states more is refused when the file
    // is opened. No codec comes near it (silence in FLAC is under 200 frames a byte, AAC under 200, Opus
    // under 1,200).
    static constexpr int64_t maxFramesPerByte = 8192;

    // Opens `path` and picks its audio (for a video file, its main audio stream). Throws MediaError.
    explicit AudioFileReader(const QString& path);
    ~AudioFileReader();
    AudioFileReader(AudioFileReader&&) noexcept;
    AudioFileReader& operator=(AudioFileReader&&) noexcept;
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    const QString& path() const { return m_path; }
    double sampleRate() const;
    int channelCount() const;
    // Exact number of frames (see the note above on formats that count by decoding once).
    int64_t frameCount() const;
    double duration() const { return sampleRate() > 0 ? double(frameCount()) / sampleRate() : 0.0; }
    // Where frame 0 lies on the timeline of the file's container, in seconds: 0 for audio files; for a
    // video whose sound starts after its picture (an offset or an empty edit), that offset.
    double startTime() const;
    // The settings of the file's own format, as a writer would take them to make a file like it.
    AudioFileSettings fileSettings() const;

    // The frame the next read starts at.
    int64_t position() const;
    // Moves to `frame`, clamped to 0 … frameCount(). Throws MediaError(readFailed) when the file cannot
    // be repositioned.
    void seek(int64_t frame);
    bool atEnd() const { return position() >= frameCount(); }

    // Reads up to `maxFrames` frames into `channels` (one pointer per channel of the file) and returns how
    // many arrived: fewer only at the end of the file, 0 there. Throws MediaError(readFailed).
    int64_t read(float* const* channels, int64_t maxFrames);
    // Reads up to min(maxFrames, capacity) frames (all of the capacity when maxFrames < 0) into `buffer`,
    // which must have the file's channel count; sets its frame length and sample rate.
    int64_t read(AudioBuffer& buffer, int64_t maxFrames = -1);

    class Backend;

private:
    QString m_path;
    std::unique_ptr<Backend> m_backend;
};
