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
// - The channel estimate (the running cepstral mean the decoder subtracts from every frame) of a stream is
//   taken from its own first speech: the mean of what the decoder will be given of its first seconds of
//   speech, set before anything is decoded. Audio in memory or in a file is looked at ahead (primeFrom);
//   a stream fed as it is spoken holds its audio back until it has its priming's length of speech (for
//   captions, a second of it or the first pause after speech), then decodes from the first sample. The
//   model's built-in estimate fits speech at one level in one kind of room; started from it, the decoder
//   misheard the first words of a recording until its running mean had caught up (several seconds), and small
//   differences in level or in the resampler made different words of them. Primed, the first words are heard
//   as a decode of the whole utterance hears them. The same audio primes the same way, so a decoder lent out
//   again gives the same words.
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
#include <functional>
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
    // Sets the channel estimate to the mean cepstrum of `speech` (16 kHz mono), replacing whatever the
    // decoder had learnt; too little speech (under a quarter of a second) restores the model's own.
    void primeChannel(std::span<const std::int16_t> speech);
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

    // How much speech a stream takes its channel estimate from before it decodes anything.
    struct Priming {
        double seconds = 0; // 0: none, the model's own estimate
        // Whether the first pause after speech ends the priming early (for captions, which should not
        // wait for more than one phrase).
        bool endsAtFirstPause = false;
    };
    // A recording: the first six seconds of speech, whatever pauses lie between them.
    static constexpr Priming recordingPriming{6.0, false};
    // Captions as they are spoken: a second of speech or the first phrase, whichever ends first.
    static constexpr Priming captionPriming{1.0, true};
    // Audio held back at most while too little speech has come (beyond it, what came primes the stream).
    static constexpr double maximumHeldSeconds = 30.0;

    // Times of the results are `timeOffset` + seconds since the first sample fed.
    PocketSphinxStream(PocketSphinxDecoder& decoder, double timeOffset, Priming priming = recordingPriming);
    ~PocketSphinxStream();

    // Primes the stream from the audio it is about to be fed, from its first sample on (as much of it as
    // the priming needs, or all there is): it then decodes as it is fed, holding nothing back. Only before
    // the first feed; a stream not primed so primes itself from what it is fed.
    void primeFrom(std::span<const std::int16_t> lookahead);
    void primeFrom(std::span<const float> lookahead);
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
    // What the gate decides, frame by frame: an utterance begins at an input sample, samples go to the
    // decoder, the utterance ends.
    class Sink {
    public:
        virtual void begin(std::int64_t firstSample) = 0;
        virtual void give(std::span<const std::int16_t> samples) = 0;
        virtual void end() = 0;

    protected:
        ~Sink() = default;
    };

    // Cuts 10 ms frames into utterances by loudness (see the design note).
    class Gate {
    public:
        void frame(const std::int16_t* frame, Sink& sink);
        // The end of the audio: `rest` is what is left of an incomplete frame.
        void finish(std::span<const std::int16_t> rest, Sink& sink);
        bool inSpeech() const { return m_inSpeech; }

    private:
        std::deque<std::int16_t> m_preroll;
        std::vector<std::int16_t> m_held; // quiet after the tail of an utterance, fed only if speech resumes
        std::int64_t m_framesSeen = 0;
        int m_loudRun = 0;
        int m_quietRun = 0;
        int m_utteranceFrames = 0;
        std::deque<double> m_levels; // frame levels (dBFS) of the last 1.5 s
        bool m_inSpeech = false;
    };

    class DecoderSink;
    class PrimingSink;

    QList<RecognitionResult> decode(std::span<const std::int16_t> samples);
    // Runs the priming gate over `audio` (noise floor added) from where it stopped; whether enough speech
    // has been collected.
    bool collectPriming(std::span<const std::int16_t> audio);
    // Primes from `total` samples looked at ahead, a second at a time: `append(from, count, into)` adds
    // samples [from, from + count) to `into`. Only what the priming needs is copied.
    void primeWith(std::size_t total,
                   const std::function<void(std::size_t, std::size_t, std::vector<std::int16_t>&)>& append);
    // Takes the channel estimate from what the priming gate collected and decodes what was held back.
    QList<RecognitionResult> prime();
    void closeUtterance(QList<RecognitionResult>& out);

    PocketSphinxDecoder& m_decoder;
    const double m_timeOffset;
    const Priming m_priming;
    const std::size_t m_primingSamples;
    Gate m_gate;
    std::vector<std::int16_t> m_partialFrame;
    std::vector<std::int16_t> m_converted;
    std::vector<std::int16_t> m_floored;
    std::int64_t m_samplesFed = 0;
    std::int64_t m_utteranceStartSample = 0;
    bool m_finished = false;

    // Until primed: the audio held back, how much of it the priming gate has seen, and the speech it found.
    bool m_primed = false;
    Gate m_primingGate;
    std::vector<std::int16_t> m_pending;
    std::size_t m_pendingSeen = 0;
    std::vector<std::int16_t> m_primingSpeech;
    bool m_primingPause = false;
};

namespace PocketSphinxAudio {
// Faint noise added to everything a stream hears, in 16-bit steps: at most this far from the sample.
inline constexpr int noiseFloorAmplitude = 2;
// Adds the noise floor to `samples`, the stream's samples from `firstIndex` on. The decoder passes frames
// of next to no energy (digital silence, as files and resamplers make it) through without normalising
// them, and the stretch of nonsense features around each such frame cost words. No microphone is ever
// that quiet: the floor, about 87 dB below full scale, brings the silence to the quietest a room sounds
// and leaves speech as it is. The noise depends only on the sample's place, so the same audio is heard
// the same way however it is cut into pieces.
void addNoiseFloor(std::span<std::int16_t> samples, std::int64_t firstIndex);
// Float samples (-1…1) as 16-bit (× 32768, clipped; not-a-number becomes 0).
void toInt16(std::span<const float> samples, std::vector<std::int16_t>& out);
} // namespace PocketSphinxAudio
