#pragma once

// The file recogniser on pocketsphinx: the installed models (English from the system package, and any
// model placed below "<model folder>/pocketsphinx/"), files read in chunks through libsndfile.

#include "platform/FileRecognizer.h"
#include "platform/PocketSphinx.h"

class PocketSphinxFileRecognizer : public FileRecognizer {
public:
    // Looks for models below `modelFolder` (Application Support + "huggingface" by default) and in the
    // system.
    explicit PocketSphinxFileRecognizer(const QString& modelFolder = defaultModelFolder());

    static QString defaultModelFolder();

    QStringList supportedLocales() const override;
    QStringList installedLocales() const override;
    void installAssets(const QString& locale) override;
    void releaseModels() override;
    // Decoders kept loaded between jobs, over every language.
    int idleDecoderCount() const;

    using FileRecognizer::recognizeSamples;
    QList<RecognitionResult> recognizeSamples(std::span<const float> samples, double timeOffset,
                                              const QString& languageCode,
                                              const RecognitionCallbacks& callbacks = {}) override;
    QList<RecognitionResult> recognizeSamples(std::span<const std::int16_t> samples, double timeOffset,
                                              const QString& languageCode,
                                              const RecognitionCallbacks& callbacks = {}) override;
    QList<RecognitionResult> recognizeFile(const QString& path, const QString& languageCode,
                                           const RecognitionCallbacks& callbacks = {}) override;
    QList<RecognitionResult> recognizeFileRange(const QString& path, double start, double duration,
                                                const QString& languageCode,
                                                const RecognitionCallbacks& callbacks = {}) override;

private:
    PocketSphinxDecoderPool::Lease leaseFor(const QString& languageCode);
    QList<RecognitionResult> readAndRecognize(const QString& path, double start,
                                              std::optional<double> duration, const QString& languageCode,
                                              const RecognitionCallbacks& callbacks);

    mutable PocketSphinxModels m_models;
};
