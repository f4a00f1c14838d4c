#pragma once

// The services of the audio engine that the document uses, installed by the program at start-up.
//
// The document sits below the audio engine: it never links it. The program fills in these functions from
// the engine (file conversion, channel level measurement, the spectral denoiser, the sound of a movie
// written as M4A); an operation whose service is missing fails with a clear Japanese message instead.
//
// Threads: install() once before any document works; the functions are called from the main thread and
// from the documents' media queues, so what is installed must be reentrant.

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

namespace DocumentServices {

// The level of one channel of a recording.
struct ChannelLevel {
    double rmsDB = -160.0; // level over the channel's loud windows, dB
    bool active = false;   // the channel's loudest window is above −55 dB
};

// One noise cut: from `source` to `destination`, the noise learnt from `noiseRanges` (seconds).
struct DenoiseRequest {
    QString source;
    QString destination;
    QList<QPair<double, double>> noiseRanges;
    double amount = 0;
    std::optional<QList<double>> amounts; // per channel, when chosen per channel
    std::optional<QList<float>> voicePrint;
    double voiceProtection = 0;           // 0.7 with a voice print, else 0
    std::function<void(double)> progress; // 0…1, from any thread; may be empty
};

struct Audio {
    // Writes `destination` as 24-bit PCM WAV at `sampleRate` with at most two channels; returns the
    // written duration in seconds. Throws DomainError.
    std::function<double(const QString& source, const QString& destination, double sampleRate)> convertToWav;
    // One level per channel of the file, in channel order. Throws DomainError.
    std::function<QList<ChannelLevel>(const QString& path)> measureChannels;
    // Throws DomainError.
    std::function<void(const DenoiseRequest& request)> denoise;
    // Writes the first sound stream of a movie to `destination` as AAC in an M4A file. Throws DomainError.
    std::function<void(const QString& movie, const QString& destination)> extractSoundToM4A;
};

void install(Audio audio);
// A copy of what is installed (functions may be empty).
Audio audio();

} // namespace DocumentServices
