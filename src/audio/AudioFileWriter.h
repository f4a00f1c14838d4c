#pragma once

// Writing audio files: WAV/AIFF/FLAC/CAF linear PCM through libsndfile, M4A (AAC) through FFmpeg.
//
// Design note
// -----------
// Takes deinterleaved 32-bit float frames (full scale ±1.0) and writes them in the file's own encoding.
// Integer PCM is clipped at full scale, never wrapped.
//
// WAV is opened as RF64 with libsndfile's automatic downgrade: a file that ends below 4 GiB is closed as
// a plain RIFF WAV, a longer one (a long multichannel take) stays a readable RF64 file instead of
// overflowing the 32-bit RIFF sizes.
//
// M4A: AAC-LC from FFmpeg's own encoder at the given total bit rate. The file records the encoder's
// priming in its edit list with the sample rate as the movie's time scale, so the edit list's length is
// exactly the number of frames written and AudioFileReader gives back exactly those frames. Perceptual
// noise substitution is off: its bands are filled from the decoder's random generator, which would keep a
// decode that starts at a seek from matching a decode from the start; without it our files seek
// sample-exactly.
//
// The writer writes to the path it is given. Files for the user are made at a temporary name beside the
// target and renamed when whole (see AudioFileOutput below); finish() must succeed before that rename.
// A writer destroyed without finish() closes what it has, reporting nothing.
//
// Threads: one thread at a time. write() may allocate (FFmpeg packets), so it is not for the audio
// callback; the recording engine hands its buffers to a writer thread.

#include "audio/AudioFileReader.h"

#include <QString>
#include <cstdint>
#include <memory>

class AudioFileWriter {
public:
    // Creates (or truncates) `path`. Throws MediaError(writeFailed, diskFull or unsupported). `growing`: the
    // file is meant to stay readable while it grows (a take being recorded); an M4A is then written as a
    // fragmented MP4 whose fragments checkpoint() closes.
    AudioFileWriter(const QString& path, const AudioFileSettings& settings, bool growing = false);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    const QString& path() const { return m_path; }
    // Failures name `path` instead of the file written (a temporary file the user never sees).
    void reportErrorsAs(const QString& path) { m_reportedPath = path; }
    const AudioFileSettings& settings() const { return m_settings; }
    int64_t framesWritten() const { return m_framesWritten; }

    // Appends `frames` frames, one pointer per channel of the settings. Throws MediaError(writeFailed, or
    // diskFull when there is no room left).
    void write(const float* const* channels, int64_t frames);
    void write(const AudioBuffer& buffer) { write(buffer.data(), buffer.frameLength()); }
    // Flushes the encoder, writes the header or index and closes the file. Throws MediaError(writeFailed
    // or diskFull).
    void finish();
    // Makes what was written so far readable from the file on disk, should the process die before
    // finish(): a WAV's header is rewritten with the current length and the file is flushed; a growing
    // M4A closes its current fragment. Frames still inside the AAC encoder follow at the next checkpoint.
    // A plain M4A only flushes. Throws MediaError(writeFailed or diskFull).
    //
    // After a failure an M4A takes nothing more: every later call throws, and finish() (or destroying the
    // writer) closes it. A growing M4A is then cut back to its last whole fragment, so that it reads to
    // exactly the length it states (a failure before the first fragment leaves it empty).
    void checkpoint();

    class Backend;

private:
    QString m_path;
    QString m_reportedPath;
    AudioFileSettings m_settings;
    std::unique_ptr<Backend> m_backend;
    int64_t m_framesWritten = 0;
};

// A file for the user written at a temporary name beside `target` ("<prefix><UUID>.<extension of target>")
// and moved over `target` by commit() only when whole. Destroyed without commit(), it removes the
// temporary file; `target` is untouched until commit() succeeds.
class AudioFileOutput {
public:
    AudioFileOutput(const QString& target, const AudioFileSettings& settings,
                    const QString& temporaryPrefix = QStringLiteral("tmp-"));
    ~AudioFileOutput();
    AudioFileOutput(const AudioFileOutput&) = delete;
    AudioFileOutput& operator=(const AudioFileOutput&) = delete;

    AudioFileWriter& writer() { return *m_writer; }
    const QString& temporaryPath() const { return m_temporaryPath; }
    // Finishes the writer and renames the temporary file over the target. Throws MediaError(writeFailed
    // or diskFull); after a failure the target is as it was. Failures of the writer name the target, not
    // the temporary file; one in the constructor removes the temporary file again.
    void commit();

private:
    QString m_target;
    QString m_temporaryPath;
    std::unique_ptr<AudioFileWriter> m_writer;
    bool m_committed = false;
};
