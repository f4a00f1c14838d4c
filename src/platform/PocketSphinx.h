#pragma once

// The pocketsphinx backend shared by the file recogniser and the live caption engine: where the models are,
// decoders, and the stream that cuts audio into utterances at pauses and decodes each one.
//
// Design note
// - Models: a folder per locale below "<model folder>/pocketsphinx/" (named like "en-us", holding an
//   acoustic model folder with "mdef", a "*.lm.bin" language model and a "*.dict" dictionary), then the
//   English model the system package installs in /usr/share/pocketsphinx/model/en-us. A locale found in the
//   model folder wins over the system's.
// - A decoder is one pocketsphinx instance (about half a second to load) and serves one thread at a time.
//   A pool per model lends decoders out and keeps a couple of idle ones loaded.
// - Every stream starts from the model's initial channel estimate, so a decoder lent out again gives the
//   same words for the same audio.
// - The stream finds speech by frame energy: a 10 ms frame is loud 10 dB above the quietest frame of the
//   last 1.5 s (and above -50 dBFS). It hands each stretch of speech to the decoder as one utterance with 0.3
//   s of audio before it, and closes the utterance after 0.5 s below the threshold (giving the decoder only
//   the first 0.2 s of that pause), or after 30 s of speech without a pause. pocketsphinx's own silence
//   removal stays off, so its frame numbers count from the first sample given in each utterance; a word's
//   time is the utterance's first sample plus its frames at 100 per second.

#include "platform/FileRecognizer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct cmd_ln_s;
struct ps_decoder_s;

struct PocketSphinxModel {
    // "en-US"
    QString locale;
    // The acoustic model folder, the language model and the pronunciation dictionary.
    QString acousticModel;
    QString languageModel;
    QString dictionary;

    bool isComplete() const;

    // The model in `folder` (named after its locale, "en-us"), when it holds all three parts.
    static std::optional<PocketSphinxModel> fromFolder(const QString& folder);
    // The English model of the system package.
    static PocketSphinxModel systemEnglish();
    // Every complete model: those below `modelFolder`/pocketsphinx first, then the system's; one per locale.
    static QList<PocketSphinxModel> installed(const QString& modelFolder);
};

// One loaded pocketsphinx instance. For one thread at a time.
class PocketSphinxDecoder {
public:
    // Loads the model; throws SpeechRecognizerError::modelUnavailable when it cannot.
    explicit PocketSphinxDecoder(const PocketSphinxModel& model);
    ~PocketSphinxDecoder();
    PocketSphinxDecoder(const PocketSphinxDecoder&) = delete;
    PocketSphinxDecoder& operator=(const PocketSphinxDecoder&) = delete;

    // Forgets what earlier jobs taught the decoder about the channel (the running cepstral mean), so that
    // the same audio gives the same words whatever the decoder heard before.
    void resetAdaptation();
    void startUtterance();
    void process(std::span<const std::int16_t> samples);
    // The best guess so far in the open utterance.
    QString partialText();
    // Closes the utterance and returns its words; times are `utteranceStart` + frames ÷ frame rate.
    QList<RecognizedWord> endUtterance(double utteranceStart);
    bool inUtterance() const { return m_inUtterance; }

private:
    cmd_ln_s* m_config = nullptr;
    ps_decoder_s* m_decoder = nullptr;
    int m_framesPerSecond = 100;
    bool m_inUtterance = false;
    std::vector<float> m_initialCepstralMean;
};

// Lends out decoders of one model. Thread-safe.
class PocketSphinxDecoderPool : public std::enable_shared_from_this<PocketSphinxDecoderPool> {
public:
    // A decoder on loan; goes back to the pool when the lease ends.
    class Lease {
    public:
        Lease(std::shared_ptr<PocketSphinxDecoderPool> pool, std::unique_ptr<PocketSphinxDecoder> decoder);
        ~Lease();
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        PocketSphinxDecoder& decoder() { return *m_decoder; }

    private:
        std::shared_ptr<PocketSphinxDecoderPool> m_pool;
        std::unique_ptr<PocketSphinxDecoder> m_decoder;
    };

    static std::shared_ptr<PocketSphinxDecoderPool> create(PocketSphinxModel model, int idleKept = 2);

    const PocketSphinxModel& model() const { return m_model; }
    // An idle decoder, or a newly loaded one (throws like PocketSphinxDecoder's constructor).
    Lease acquire();
    // Decoders loaded and waiting for the next loan.
    int idleCount() const;
    // Frees the waiting decoders; those on loan come back as usual.
    void releaseIdle();

private:
    PocketSphinxDecoderPool(PocketSphinxModel model, int idleKept);
    void giveBack(std::unique_ptr<PocketSphinxDecoder> decoder);

    const PocketSphinxModel m_model;
    const int m_idleKept;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<PocketSphinxDecoder>> m_idle; // guarded by m_mutex
};

// The installed models of a model folder and a decoder pool for each. Thread-safe.
class PocketSphinxModels {
public:
    explicit PocketSphinxModels(const QString& modelFolder);

    QStringList locales() const;
    // The pool of the first model whose language is that of `languageCode`; null when there is none.
    std::shared_ptr<PocketSphinxDecoderPool> poolFor(const QString& languageCode);
    // Frees the idle decoders of every pool; idleCount() counts them.
    void releaseIdle();
    int idleCount() const;

private:
    QList<PocketSphinxModel> m_models;
    mutable std::mutex m_mutex;
    std::map<QString, std::shared_ptr<PocketSphinxDecoderPool>> m_pools; // by locale; guarded by m_mutex
};

// Audio cut into utterances at pauses and decoded. For one thread at a time; the decoder must stay alive
// and unused by others while the stream lives.
class PocketSphinxStream {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int frameSamples = sampleRate / 100;

    // Times of the results are `timeOffset` + seconds since the first sample fed.
    PocketSphinxStream(PocketSphinxDecoder& decoder, double timeOffset);
    ~PocketSphinxStream();

    // Appends 16 kHz mono samples; returns the results of the utterances that ended within them.
    QList<RecognitionResult> feed(std::span<const std::int16_t> samples);
    QList<RecognitionResult> feed(std::span<const float> samples);
    // The text of the open utterance so far; empty outside speech.
    QString partialText();
    // Decodes what is still open and ends the stream.
    QList<RecognitionResult> finish();

    // Samples fed so far.
    std::int64_t sampleCount() const { return m_samplesFed; }

private:
    void processFrame(const std::int16_t* frame, QList<RecognitionResult>& out);
    void closeUtterance(QList<RecognitionResult>& out);

    PocketSphinxDecoder& m_decoder;
    const double m_timeOffset;
    std::vector<std::int16_t> m_partialFrame;
    std::deque<std::int16_t> m_preroll;
    std::vector<std::int16_t> m_held; // quiet after the tail of an utterance, fed only if speech resumes
    std::vector<std::int16_t> m_converted;
    std::int64_t m_samplesFed = 0;
    std::int64_t m_framesSeen = 0;
    std::int64_t m_utteranceStartSample = 0;
    int m_loudRun = 0;
    int m_quietRun = 0;
    int m_utteranceFrames = 0;
    std::deque<double> m_levels; // frame levels (dBFS) of the last 1.5 s
    bool m_inSpeech = false;
    bool m_finished = false;
};

namespace PocketSphinxAudio {
// Float samples (-1…1) as 16-bit (× 32768, clipped; not-a-number becomes 0).
void toInt16(std::span<const float> samples, std::vector<std::int16_t>& out);
} // namespace PocketSphinxAudio
