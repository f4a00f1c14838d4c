/*
 * Decodes an audio file into a shared mono buffer at a target rate, returning null on any failure.
 * load() reads in 8192-frame chunks, folds each with BroadcastAudio::foldToMono, and resamples the
 * whole buffer once when the rates differ by 0.5 Hz or more. loadAsync() runs load() on the Qt
 * thread pool and can delete the file afterwards, whether or not decoding succeeded.
 */
#include "live/JingleLoader.h"

#include "audio/AudioFileReader.h"
#include "audio/Resampler.h"
#include "live/BroadcastAudio.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

namespace JingleLoader {

Samples load(const QString& path, double sampleRate) {
    try {
        AudioFileReader reader(path);
        const double rate = reader.sampleRate();
        const int channels = reader.channelCount();
        const int64_t frames = reader.frameCount();
        // Empty files, and files longer than maxSeconds by their header length, are refused before
        // any reading.
        if (rate <= 0 || channels <= 0 || frames <= 0 || double(frames) / rate > maxSeconds) {
            return nullptr;
        }
        std::vector<float> mono;
        mono.reserve(size_t(frames));
        constexpr int64_t chunk = 8192;
        std::vector<std::vector<float>> planes(static_cast<size_t>(channels),
                                               std::vector<float>(static_cast<size_t>(chunk)));
        std::vector<float*> pointers(static_cast<size_t>(channels), nullptr);
        for (int c = 0; c < channels; ++c) {
            pointers[size_t(c)] = planes[size_t(c)].data();
        }
        std::vector<float> folded(static_cast<size_t>(chunk));
        for (;;) {
            const int64_t n = reader.read(pointers.data(), chunk);
            if (n <= 0) {
                break;
            }
            BroadcastAudio::foldToMono(pointers.data(), channels, int(n), folded.data());
            mono.insert(mono.end(), folded.begin(), folded.begin() + n);
        }
        // Rates within 0.5 Hz count as equal, so 48000 against 48000.2 skips resampling.
        if (std::abs(rate - sampleRate) < 0.5) {
            return std::make_shared<const std::vector<float>>(std::move(mono));
        }
        Resampler resampler(rate, sampleRate, 1);
        // Sized by the resampler's estimate plus 4096 frames of slack; flush() is repeated until
        // it yields nothing so the filter's tail is kept, then the buffer is trimmed to the frames
        // made.
        std::vector<float> out(size_t(resampler.outputCapacityFor(int64_t(mono.size()))) + 4096);
        const float* in[1] = {mono.data()};
        float* outp[1] = {out.data()};
        int64_t made = resampler.process(in, int64_t(mono.size()), outp, int64_t(out.size()));
        for (;;) {
            float* tail[1] = {out.data() + made};
            const int64_t more = resampler.flush(tail, int64_t(out.size()) - made);
            if (more <= 0) {
                break;
            }
            made += more;
        }
        out.resize(size_t(made));
        return std::make_shared<const std::vector<float>>(std::move(out));
    } catch (const std::exception&) {
        return nullptr;
    }
}

QFuture<Samples> loadAsync(const QString& path, double sampleRate, bool deleteAfter) {
    return QtConcurrent::run([path, sampleRate, deleteAfter] {
        Samples samples = load(path, sampleRate);
        if (deleteAfter) {
            QFile::remove(path);
        }
        return samples;
    });
}

} // namespace JingleLoader
