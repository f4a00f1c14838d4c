/*
 * Wires the audio engine into the document's service table. make() fills DocumentServices::Audio
 * with lambdas that call the converter, the channel leveler and the spectral denoiser. It also
 * installs extractSoundToM4A, which copies a movie's sound chunk by chunk from a reader into an
 * M4A writer.
 */
#include "audio/EngineAudioServices.h"

#include "audio/AudioFileConverter.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "audio/ChannelLeveler.h"
#include "audio/SpectralDenoiser.h"

#include <vector>

namespace EngineAudioServices {

void extractSoundToM4A(const QString& movie, const QString& destination) {
    AudioFileReader reader(movie);
    const int channels = reader.channelCount();
    AudioFileWriter writer(destination,
                           AudioFileSettings::m4a(reader.sampleRate(), channels, 96000 * channels));
    constexpr int64_t chunk = 8192;
    // One 8192-sample buffer per channel; pointers gives the reader and the writer the per-channel
    // array form.
    std::vector<std::vector<float>> storage(static_cast<std::size_t>(channels),
                                            std::vector<float>(std::size_t(chunk)));
    std::vector<float*> pointers;
    for (auto& c : storage) {
        pointers.push_back(c.data());
    }
    for (;;) {
        const int64_t got = reader.read(pointers.data(), chunk);
        if (got <= 0) {
            break;
        }
        writer.write(pointers.data(), got);
    }
    // Called once, after the last chunk has been written.
    writer.finish();
}

DocumentServices::Audio make() {
    DocumentServices::Audio audio;
    audio.convertToWav = [](const QString& source, const QString& destination, double rate) {
        return AudioFileConverter::convertToWav(source, destination, rate);
    };
    audio.measureChannels = [](const QString& path) {
        QList<DocumentServices::ChannelLevel> levels;
        for (const auto& level : ChannelLeveler::measure(path)) {
            // Copies each level into the document's own ChannelLevel type, keeping the channel
            // order.
            levels.append({level.rmsDB, level.active});
        }
        return levels;
    };
    audio.denoise = [](const DocumentServices::DenoiseRequest& request) {
        SpectralDenoiser::Options options;
        options.amount = request.amount;
        options.channelAmounts = request.amounts;
        options.protectVoice = request.voicePrint;
        options.protectAmount = request.voiceProtection;
        SpectralDenoiser::process(request.source, request.destination, request.noiseRanges, options,
                                  request.progress);
    };
    audio.extractSoundToM4A = &extractSoundToM4A;
    return audio;
}

} // namespace EngineAudioServices
