#pragma once

// Fixtures for the audio tests: signals made here, files written by sox/ffmpeg or libsndfile directly
// (never by the code under test, unless the test is about that code).

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace AudioTest {

using Channels = std::vector<std::vector<float>>;

// Runs a program (ffmpeg, sox…) and fails the test when it does not exit with 0.
void run(const QString& program, const QStringList& arguments);

// Writes `channels` (all the same length) as a WAV with libsndfile. bits: 16, 24 or 32 (float).
void writeWav(const QString& path, const Channels& channels, int sampleRate, int bits = 32);
// Reads a whole file with libsndfile (for checking what our writer made).
Channels readWithSndfile(const QString& path, int* sampleRate = nullptr);

// A sine of `frequency` Hz with the given peak.
std::vector<float> sine(double frequency, double peak, int sampleRate, long frames, double phase = 0);
// Deterministic white noise in ±peak.
std::vector<float> noise(double peak, long frames, unsigned seed = 1);

// What ffprobe reports when it reads and decodes every audio frame of `path`: its errors and warnings
// ("partial file", damaged packets), empty for a whole, readable file.
QString ffprobeComplaints(const QString& path);

// A small filesystem of its own (tmpfs with a size limit) mounted at `path`, to fill up; not mounted
// when this process may not mount.
class TinyFilesystem {
public:
    TinyFilesystem(const QString& path, const QString& size);
    ~TinyFilesystem();
    TinyFilesystem(const TinyFilesystem&) = delete;
    TinyFilesystem& operator=(const TinyFilesystem&) = delete;
    bool mounted() const { return m_mounted; }
    // Bytes still free.
    qint64 freeBytes() const;
    // Fills it with a file of its own until at most `leave` bytes are free.
    void fill(qint64 leave = 0);
    // Removes what fill() wrote.
    void removeFillers();

private:
    QString m_path;
    bool m_mounted = false;
    int m_fillers = 0;
};

} // namespace AudioTest
