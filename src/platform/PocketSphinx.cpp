/*
 * Finds installed pocketsphinx models, wraps one pocketsphinx instance per PocketSphinxDecoder,
 * lends decoders out through one pool per model, and cuts a 16 kHz sample stream into utterances
 * that it decodes into timed words. PocketSphinxModels makes each locale's pool on first request.
 * A pool's Lease gives its decoder back when it is destroyed. A PocketSphinxStream first runs a
 * priming Gate over held-back or looked-ahead audio to collect speech and sets the decoder's
 * cepstral mean from it with primeChannel. It then runs a second Gate whose Sink callbacks open,
 * feed and close decoder utterances. Before either gate sees a sample, each sample gets a noise
 * floor that depends on its place in the stream.
 */
#include "platform/PocketSphinx.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <type_traits>

namespace {

// Base folder of the system package; systemEnglish appends the name of each part to it.
const QString systemModelFolder = QStringLiteral("/usr/share/pocketsphinx/model/en-us");

// Loudness test of the stream.
constexpr int prerollFrames = 30;  // audio given before the first loud frame
// With 10 ms frames of 160 samples, these counts read as time: 2 frames is 20 ms of loudness to
// open an utterance, 50 frames is 0.5 s of quiet to close it.
constexpr int onsetFrames = 2;     // loud frames in a row that start an utterance
constexpr int endQuietFrames = 50; // quiet frames in a row that close it
constexpr int tailFrames = 20;     // quiet frames after speech given to the decoder
// 3000 frames is 30 s; Gate::frame cuts an utterance that reaches it without a pause.
constexpr int maxUtteranceFrames = 3000;
// A frame is loud only above both this and the noise floor plus thresholdAboveNoiseDb: a floor of
// -70 dB gives a threshold of -50 dB, a floor of -45 dB gives -35 dB.
constexpr double minimumThresholdDb = -50.0;
constexpr double thresholdAboveNoiseDb = 10.0;
constexpr std::size_t noiseWindowFrames = 150; // the floor is the quietest frame of the last 1.5 s

// pocketsphinx writes its progress to a process-wide log; it is switched off once, before the first decoder.
void silenceLibraryLog() {
    // call_once makes the switch-off happen a single time, even when decoders are built on several
    // threads at once.
    static std::once_flag once;
    std::call_once(once, [] { err_set_logfp(nullptr); });
}

// Loading reads shared tables of the library; one at a time.
std::mutex& loadMutex() {
    // A function-local static is built on first use, so the mutex exists before any decoder
    // constructor locks it.
    static std::mutex mutex;
    return mutex;
}

// The first part is lowercased and the second uppercased, joined by a dash: "en-us" and "en_US"
// both give "en-US", "fr" gives "fr", a third part is dropped, and a name made only of dashes or
// underscores gives an empty locale, which isComplete rejects.
QString localeFromFolderName(const QString& name) {
    const QStringList parts = name.split(QRegularExpression("[-_]"), Qt::SkipEmptyParts);
    if (parts.isEmpty()) {
        return {};
    }
    QString locale = parts.first().toLower();
    if (parts.size() > 1) {
        locale += "-" + parts.at(1).toUpper();
    }
    return locale;
}

// A word of the recogniser's own vocabulary that is not speech: sentence marks, silence, noises, fillers.
bool isNonSpeechToken(const QString& word) {
    // The empty word is dropped as well, so endUtterance never reports a word without text.
    return word.isEmpty() || word.startsWith('<') || word.startsWith('[') || word.startsWith("++");
}

// "probably(2)" → "probably": the number picks one of several pronunciations.
QString withoutPronunciationIndex(const QString& word) {
    // open > 0 leaves "(2)" alone, because nothing would remain before the bracket; "a(b)c" also
    // stays, because it does not end with ')'.
    const qsizetype open = word.lastIndexOf('(');
    if (open > 0 && word.endsWith(')')) {
        return word.left(open);
    }
    return word;
}

// Mean power of the frame relative to full scale: samples are scaled to -1…1, squared and
// averaged. The 1e-10 keeps log10 finite, so an all-zero frame gives -100 dB. The only caller
// passes frameSamples, so count is never zero.
double frameLevelDb(const std::int16_t* frame, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const double v = frame[i] / 32768.0;
        sum += v * v;
    }
    return 10.0 * std::log10(sum / count + 1e-10);
}

} // namespace

// MARK: models

bool PocketSphinxModel::isComplete() const {
    // The acoustic model counts only when its folder holds mdef, and the other two parts must be
    // regular files, not folders. An empty locale makes the model incomplete.
    return !locale.isEmpty() && QFileInfo::exists(acousticModel + "/mdef") &&
           QFileInfo(languageModel).isFile() && QFileInfo(dictionary).isFile();
}

// Searches one folder level, in name order: the first subfolder holding mdef, the first language
// model whose file name lacks "phone", and the first dictionary. A part that is not found stays
// empty, and isComplete then rejects the whole model.
std::optional<PocketSphinxModel> PocketSphinxModel::fromFolder(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) {
        return std::nullopt;
    }
    PocketSphinxModel model;
    // The locale comes only from the folder's own name, never from a file inside it.
    model.locale = localeFromFolderName(dir.dirName());
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (QFileInfo::exists(dir.filePath(sub) + "/mdef")) {
            model.acousticModel = dir.filePath(sub);
            break;
        }
    }
    // The word model, not the phone model that sits beside it.
    for (const QString& file :
         dir.entryList({"*.lm.bin", "*.lm", "*.lm.dmp", "*.DMP"}, QDir::Files, QDir::Name)) {
        if (!file.contains("phone")) {
            model.languageModel = dir.filePath(file);
            break;
        }
    }
    const QStringList dictionaries = dir.entryList({"*.dict", "*.dic"}, QDir::Files, QDir::Name);
    if (!dictionaries.isEmpty()) {
        model.dictionary = dir.filePath(dictionaries.first());
    }
    if (!model.isComplete()) {
        return std::nullopt;
    }
    return model;
}

// These paths are not checked here; installed adds the model only when isComplete finds the files.
PocketSphinxModel PocketSphinxModel::systemEnglish() {
    return PocketSphinxModel{QStringLiteral("en-US"), systemModelFolder + "/en-us",
                             systemModelFolder + "/en-us.lm.bin", systemModelFolder + "/cmudict-en-us.dict"};
}

// User folders are added first in name order. When two models share a locale (compared without
// case), the first one wins, so the system model is added only if no user model already has en-US.
QList<PocketSphinxModel> PocketSphinxModel::installed(const QString& modelFolder) {
    QList<PocketSphinxModel> models;
    auto add = [&models](const PocketSphinxModel& model) {
        const bool known = std::any_of(models.cbegin(), models.cend(), [&](const PocketSphinxModel& m) {
            return m.locale.compare(model.locale, Qt::CaseInsensitive) == 0;
        });
        // Only complete models are appended, so a later duplicate is always compared against a
        // model that can load.
        if (!known && model.isComplete()) {
            models.append(model);
        }
    };
    // An empty modelFolder skips the user search, and only the system model can be listed.
    if (!modelFolder.isEmpty()) {
        const QDir base(modelFolder + "/pocketsphinx");
        for (const QString& sub : base.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (const auto model = fromFolder(base.filePath(sub))) {
                add(*model);
            }
        }
    }
    add(systemEnglish());
    return models;
}

// MARK: decoder

PocketSphinxDecoder::PocketSphinxDecoder(const PocketSphinxModel& model) {
    // Called first, so the log is already off for the load that follows.
    silenceLibraryLog();
    if (!model.isComplete()) {
        throw SpeechRecognizerError::modelUnavailable(model.acousticModel);
    }
    // encodeName gives the paths in the local 8-bit file-name encoding that the C library takes;
    // the byte arrays live until the end of the constructor, past cmd_ln_init.
    const QByteArray hmm = QFile::encodeName(model.acousticModel);
    const QByteArray lm = QFile::encodeName(model.languageModel);
    const QByteArray dict = QFile::encodeName(model.dictionary);
    // The lock covers both cmd_ln_init and ps_init, so two threads building decoders at once load
    // one after the other.
    std::lock_guard lock(loadMutex());
    // Keeping silence removal off keeps frame numbers counted from the first sample given, which
    // the word times in endUtterance rely on; the sample rate matches
    // PocketSphinxStream::sampleRate.
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                           dict.constData(), "-remove_silence", "no", "-samprate", "16000", nullptr);
    if (m_config) {
        m_decoder = ps_init(m_config);
    }
    // If cmd_ln_init failed there is nothing to free. If ps_init failed, the config is freed here,
    // because the destructor does not run for a constructor that throws.
    if (!m_decoder) {
        if (m_config) {
            cmd_ln_free_r(m_config);
        }
        throw SpeechRecognizerError::modelUnavailable(model.acousticModel);
    }
    // The frame rate is read back from the config; clamping it to at least 1 keeps endUtterance
    // from dividing by zero.
    m_framesPerSecond = std::max(1, static_cast<int>(cmd_ln_int32_r(m_config, "-frate")));
    // The copy below and cmn_live_set treat mfcc_t as float, the element type of
    // m_initialCepstralMean; the build stops if the library defines it otherwise.
    static_assert(std::is_same_v<mfcc_t, float>);
    // The mean as loaded with the model is kept, so resetAdaptation can restore it after jobs have
    // moved it.
    if (feat_t* feat = ps_get_feat(m_decoder); feat && feat->cmn_struct) {
        const cmn_t* cmn = feat->cmn_struct;
        m_initialCepstralMean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
    }
}

// Writes the saved mean back only when its length still matches the live veclen; otherwise, or
// when nothing was saved, the current mean stays.
void PocketSphinxDecoder::resetAdaptation() {
    feat_t* feat = ps_get_feat(m_decoder);
    if (feat && feat->cmn_struct && !m_initialCepstralMean.empty() &&
        feat->cmn_struct->veclen == static_cast<int32>(m_initialCepstralMean.size())) {
        cmn_live_set(feat->cmn_struct, m_initialCepstralMean.data());
    }
}

// Runs the decoder's own front end over the speech, averages the cepstra of the frames that carry
// energy, and installs that average as the live mean. It restores the model's mean first, so every
// early return leaves that mean in place.
void PocketSphinxDecoder::primeChannel(std::span<const std::int16_t> speech) {
    resetAdaptation();
    fe_t* fe = ps_get_fe(m_decoder);
    feat_t* feat = ps_get_feat(m_decoder);
    constexpr std::size_t minimumSamples = 4000; // a quarter of a second at 16 kHz
    if (m_inUtterance || !fe || !feat || !feat->cmn_struct || speech.size() < minimumSamples) {
        return;
    }
    // The decoder's own front end, between utterances.
    const int width = fe_get_output_size(fe);
    // 160 samples per 10 ms frame, plus 2 for the front end's overlap; one row beyond capacity
    // takes what fe_end_utt flushes. 16000 samples give capacity 102 and 103 rows.
    int32 capacity = static_cast<int32>(speech.size() / 160 + 2);
    std::vector<mfcc_t> cepstra(static_cast<std::size_t>(capacity + 1) * width);
    std::vector<mfcc_t*> rows(static_cast<std::size_t>(capacity + 1));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = cepstra.data() + i * width;
    }
    const int16* input = speech.data();
    std::size_t remaining = speech.size();
    // frames goes in as the number of rows available and comes back as the number of rows written.
    int32 frames = capacity;
    int32 last = 0;
    // As a stream of its own: the front end's running noise estimate starts afresh, as it does for every
    // utterance, so nothing of an earlier job colours the estimate.
    fe_start_stream(fe);
    // On any front-end failure, the model's mean restored above stays in use.
    if (fe_start_utt(fe) < 0 ||
        fe_process_frames(fe, &input, &remaining, rows.data(), &frames, nullptr) < 0 ||
        fe_end_utt(fe, rows[static_cast<std::size_t>(frames)], &last) < 0) {
        return;
    }
    // Adds the frames that fe_end_utt wrote starting at rows[frames].
    frames += last;
    cmn_t* cmn = feat->cmn_struct;
    // A veclen above the row width would read past each row, so priming stops there.
    if (frames <= 0 || cmn->veclen > width) {
        return;
    }
    std::vector<double> sum(static_cast<std::size_t>(cmn->veclen), 0.0);
    int32 counted = 0;
    for (int32 f = 0; f < frames; ++f) {
        const mfcc_t* frame = rows[static_cast<std::size_t>(f)];
        // Frames without energy are left out, as the decoder's own estimate leaves them out.
        if (frame[0] < 0) {
            continue;
        }
        for (int32 j = 0; j < cmn->veclen; ++j) {
            sum[static_cast<std::size_t>(j)] += frame[j];
        }
        ++counted;
    }
    // The frames with energy must also cover a quarter of a second: 4000 samples need 25 counted
    // frames, so speech that is mostly silence keeps the model's mean.
    if (counted * 160 < static_cast<int32>(minimumSamples)) {
        return;
    }
    std::vector<mfcc_t> mean(sum.size());
    for (std::size_t j = 0; j < sum.size(); ++j) {
        // The sums are kept in double and divided once, so long stretches lose no precision to
        // float rounding.
        mean[j] = static_cast<mfcc_t>(sum[j] / counted);
    }
    cmn_live_set(cmn, mean.data());
}

// An open utterance is ended before ps_free, and the config is freed only after the decoder that
// was built from it.
PocketSphinxDecoder::~PocketSphinxDecoder() {
    if (m_inUtterance) {
        ps_end_utt(m_decoder);
    }
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

// Reopening while an utterance is open discards that utterance's words, since its results are
// never read here.
void PocketSphinxDecoder::startUtterance() {
    if (m_inUtterance) {
        ps_end_utt(m_decoder);
        m_inUtterance = false;
    }
    // A new stream for every utterance, so that frame numbers count from its first sample.
    if (ps_start_stream(m_decoder) < 0 || ps_start_utt(m_decoder) < 0) {
        throw SpeechRecognizerError::recognitionFailed(QStringLiteral("ps_start_utt"));
    }
    // Set only after both calls succeed, so a throw leaves the decoder marked as outside an
    // utterance.
    m_inUtterance = true;
}

void PocketSphinxDecoder::process(std::span<const std::int16_t> samples) {
    // Samples that come outside an utterance are dropped without an error.
    if (!m_inUtterance || samples.empty()) {
        return;
    }
    // Both flags are off: the search runs on these samples, and more audio may follow in the same
    // utterance.
    if (ps_process_raw(m_decoder, samples.data(), samples.size(), FALSE, FALSE) < 0) {
        throw SpeechRecognizerError::recognitionFailed(QStringLiteral("ps_process_raw"));
    }
}

QString PocketSphinxDecoder::partialText() {
    if (!m_inUtterance) {
        return {};
    }
    int32 score = 0;
    const char* hyp = ps_get_hyp(m_decoder, &score);
    // simplified trims the hypothesis and collapses runs of whitespace; a null hypothesis gives an
    // empty string.
    return hyp ? QString::fromUtf8(hyp).simplified() : QString();
}

QList<RecognizedWord> PocketSphinxDecoder::endUtterance(double utteranceStart) {
    if (!m_inUtterance) {
        return {};
    }
    // Cleared before ps_end_utt, so even when that call throws, neither the pool nor the stream
    // tries to close this utterance again.
    m_inUtterance = false;
    if (ps_end_utt(m_decoder) < 0) {
        throw SpeechRecognizerError::recognitionFailed(QStringLiteral("ps_end_utt"));
    }
    QList<RecognizedWord> words;
    logmath_t* logmath = ps_get_logmath(m_decoder);
    // Walks the best path's segments in order; their frames are counted from the utterance's first
    // sample.
    for (ps_seg_t* seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        const QString word = withoutPronunciationIndex(QString::fromUtf8(ps_seg_word(seg)));
        if (isNonSpeechToken(word)) {
            continue;
        }
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        int32 acoustic = 0;
        int32 language = 0;
        int32 backoff = 0;
        // ps_seg_prob gives a log posterior in the decoder's log base, and logmath_exp turns it
        // into a probability. It becomes the confidence only within 0…1; otherwise the
        // RecognizedWord default stays.
        const double posterior = logmath_exp(logmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
        RecognizedWord recognized;
        recognized.text = word;
        // At 100 frames per second, with utteranceStart 2.0 and startFrame 150, the word starts at
        // 3.5 s. endFrame is inclusive, so frames 150…179 are 30 frames, a duration of 0.3 s.
        recognized.start = utteranceStart + static_cast<double>(startFrame) / m_framesPerSecond;
        recognized.duration = static_cast<double>(std::max(0, endFrame - startFrame + 1)) / m_framesPerSecond;
        if (std::isfinite(posterior) && posterior >= 0 && posterior <= 1) {
            recognized.confidence = posterior;
        }
        words.append(recognized);
    }
    return words;
}

// MARK: pool

PocketSphinxDecoderPool::Lease::Lease(std::shared_ptr<PocketSphinxDecoderPool> pool,
                                      std::unique_ptr<PocketSphinxDecoder> decoder)
    : m_pool(std::move(pool)), m_decoder(std::move(decoder)) {}

// A moved-from lease holds nulls and gives nothing back; the pool pointer held here keeps the pool
// alive until its decoder returns.
PocketSphinxDecoderPool::Lease::~Lease() {
    if (m_pool && m_decoder) {
        m_pool->giveBack(std::move(m_decoder));
    }
}

std::shared_ptr<PocketSphinxDecoderPool> PocketSphinxDecoderPool::create(PocketSphinxModel model,
                                                                         int idleKept) {
    // The constructor is private, so every pool is owned by a shared_ptr and shared_from_this in
    // acquire is valid.
    return std::shared_ptr<PocketSphinxDecoderPool>(new PocketSphinxDecoderPool(std::move(model), idleKept));
}

PocketSphinxDecoderPool::PocketSphinxDecoderPool(PocketSphinxModel model, int idleKept)
    : m_model(std::move(model)), m_idleKept(std::max(0, idleKept)) {}

// Takes the decoder returned most recently, under the lock. A new decoder is loaded outside the
// lock, so a slow load does not block other loans or returns.
PocketSphinxDecoderPool::Lease PocketSphinxDecoderPool::acquire() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            auto decoder = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(shared_from_this(), std::move(decoder));
        }
    }
    return Lease(shared_from_this(), std::make_unique<PocketSphinxDecoder>(m_model));
}

// An utterance left open is ended and its words dropped. A decoder beyond m_idleKept is destroyed,
// so at most that many stay loaded; with 0, every returned decoder is freed.
void PocketSphinxDecoderPool::giveBack(std::unique_ptr<PocketSphinxDecoder> decoder) {
    if (decoder->inUtterance()) {
        try {
            decoder->endUtterance(0);
        } catch (const SpeechRecognizerError&) {
            return; // a decoder that cannot close its utterance is not lent again
        }
    }
    std::lock_guard lock(m_mutex);
    if (static_cast<int>(m_idle.size()) < m_idleKept) {
        m_idle.push_back(std::move(decoder));
    }
}

int PocketSphinxDecoderPool::idleCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_idle.size());
}

// Decoders on loan are untouched; when they come back, they refill the emptied list up to
// m_idleKept.
void PocketSphinxDecoderPool::releaseIdle() {
    std::vector<std::unique_ptr<PocketSphinxDecoder>> released;
    {
        std::lock_guard lock(m_mutex);
        released.swap(m_idle);
    }
    // Freed outside the lock: a loan asked for meanwhile need not wait for it.
}

PocketSphinxModels::PocketSphinxModels(const QString& modelFolder)
    : m_models(PocketSphinxModel::installed(modelFolder)) {}

// In the order of installed: user models first, then the system English model if its locale was
// free.
QStringList PocketSphinxModels::locales() const {
    QStringList locales;
    for (const auto& model : m_models) {
        locales.append(model.locale);
    }
    return locales;
}

// Both codes go through SpeechLanguage::languageOf, and the first model in m_models whose result
// matches is taken. Its pool is made on the first request and kept by locale, so later requests
// share it.
std::shared_ptr<PocketSphinxDecoderPool> PocketSphinxModels::poolFor(const QString& languageCode) {
    const QString language = SpeechLanguage::languageOf(languageCode);
    for (const auto& model : m_models) {
        if (SpeechLanguage::languageOf(model.locale) == language) {
            // Only the map is locked; m_models does not change after construction.
            std::lock_guard lock(m_mutex);
            auto& pool = m_pools[model.locale];
            if (!pool) {
                pool = PocketSphinxDecoderPool::create(model);
            }
            return pool;
        }
    }
    return nullptr;
}

// The map lock is held while each pool takes its own lock, so the two locks are always taken in
// that order.
void PocketSphinxModels::releaseIdle() {
    std::lock_guard lock(m_mutex);
    for (auto& [locale, pool] : m_pools) {
        pool->releaseIdle();
    }
}

int PocketSphinxModels::idleCount() const {
    std::lock_guard lock(m_mutex);
    int count = 0;
    for (const auto& [locale, pool] : m_pools) {
        count += pool->idleCount();
    }
    return count;
}

// MARK: stream

// Hands the gate's decisions to the decoder and collects the utterances' results.
class PocketSphinxStream::DecoderSink final : public Sink {
public:
    // Holds references to the stream and the caller's result list, so it lives only within one
    // decode or finish call.
    DecoderSink(PocketSphinxStream& stream, QList<RecognitionResult>& out) : m_stream(stream), m_out(out) {}
    void begin(std::int64_t firstSample) override {
        // The first sample, counted in stream samples, is stored before the utterance opens, so
        // closeUtterance can time its words.
        m_stream.m_utteranceStartSample = firstSample;
        m_stream.m_decoder.startUtterance();
    }
    void give(std::span<const std::int16_t> samples) override { m_stream.m_decoder.process(samples); }
    void end() override { m_stream.closeUtterance(m_out); }

private:
    PocketSphinxStream& m_stream;
    QList<RecognitionResult>& m_out;
};

// Collects what the decoder would be given (for captions, up to the first pause).
class PocketSphinxStream::PrimingSink final : public Sink {
public:
    explicit PrimingSink(PocketSphinxStream& stream) : m_stream(stream) {}
    void begin(std::int64_t) override {}
    // Once the first pause has ended the priming, further speech is ignored.
    void give(std::span<const std::int16_t> samples) override {
        if (!m_stream.m_primingPause) {
            m_stream.m_primingSpeech.insert(m_stream.m_primingSpeech.end(), samples.begin(), samples.end());
        }
    }
    // With a recording priming this stays false, so collection goes on across pauses until enough
    // seconds are reached.
    void end() override { m_stream.m_primingPause = m_stream.m_priming.endsAtFirstPause; }

private:
    PocketSphinxStream& m_stream;
};

// The priming length is clamped at 0 and turned into samples: 6.0 s gives 96000, 1.0 s gives
// 16000, and 0 means the stream is primed from the start.
PocketSphinxStream::PocketSphinxStream(PocketSphinxDecoder& decoder, double timeOffset, Priming priming)
    : m_decoder(decoder), m_timeOffset(timeOffset), m_priming(priming),
      m_primingSamples(static_cast<std::size_t>(std::max(0.0, priming.seconds) * sampleRate)) {
    m_partialFrame.reserve(frameSamples);
    m_decoder.resetAdaptation();
    m_primed = m_primingSamples == 0;
}

// A stream destroyed in the middle of an utterance closes it and drops its words; errors are
// swallowed so the destructor does not throw.
PocketSphinxStream::~PocketSphinxStream() {
    if (m_decoder.inUtterance()) {
        try {
            m_decoder.endUtterance(0);
        } catch (const SpeechRecognizerError&) {
        }
    }
}

QList<RecognitionResult> PocketSphinxStream::feed(std::span<const float> samples) {
    // m_converted is reused between calls, so a float feed needs no new buffer each time.
    PocketSphinxAudio::toInt16(samples, m_converted);
    return feed(std::span<const std::int16_t>(m_converted));
}

// The noise floor is indexed by the running sample count, so any split of the same audio gives the
// gates the same samples. Until primed, audio piles up in m_pending; once enough speech or 480000
// samples (30 s) are held, prime() decodes all of it.
QList<RecognitionResult> PocketSphinxStream::feed(std::span<const std::int16_t> samples) {
    if (m_finished) {
        return {};
    }
    m_floored.assign(samples.begin(), samples.end());
    PocketSphinxAudio::addNoiseFloor(m_floored, m_samplesFed);
    m_samplesFed += static_cast<std::int64_t>(samples.size());
    if (m_primed) {
        return decode(m_floored);
    }
    m_pending.insert(m_pending.end(), m_floored.begin(), m_floored.end());
    const bool enough = collectPriming(m_pending) ||
                        m_pending.size() >= static_cast<std::size_t>(maximumHeldSeconds * sampleRate);
    return enough ? prime() : QList<RecognitionResult>{};
}

void PocketSphinxStream::primeFrom(std::span<const float> lookahead) {
    std::vector<std::int16_t> piece;
    primeWith(lookahead.size(), [&](std::size_t from, std::size_t count, std::vector<std::int16_t>& into) {
        PocketSphinxAudio::toInt16(lookahead.subspan(from, count), piece);
        into.insert(into.end(), piece.begin(), piece.end());
    });
}

void PocketSphinxStream::primeFrom(std::span<const std::int16_t> lookahead) {
    primeWith(lookahead.size(), [&](std::size_t from, std::size_t count, std::vector<std::int16_t>& into) {
        into.insert(into.end(), lookahead.begin() + from, lookahead.begin() + from + count);
    });
}

void PocketSphinxStream::primeWith(
    std::size_t total,
    const std::function<void(std::size_t, std::size_t, std::vector<std::int16_t>&)>& append) {
    // Only on a fresh stream: after a feed, or once primed, the lookahead would no longer begin at
    // the stream's first sample.
    if (m_primed || m_samplesFed > 0) {
        return;
    }
    // The floor depends only on a sample's place, and the priming reads whole frames from where it stopped,
    // so taking the audio a second at a time hears exactly what the whole of it would.
    std::vector<std::int16_t> floored;
    for (std::size_t from = 0; from < total;) {
        // Reads at most 16000 samples at a time: 40000 samples of lookahead are read as 16000,
        // 16000 and 8000, stopping early once the priming has enough.
        const std::size_t count = std::min<std::size_t>(sampleRate, total - from);
        append(from, count, floored);
        // Only the newly appended piece gets the floor, indexed from its own position, which
        // matches what feed adds later.
        PocketSphinxAudio::addNoiseFloor(std::span<std::int16_t>(floored).subspan(from),
                                         static_cast<std::int64_t>(from));
        from += count;
        if (collectPriming(floored)) {
            break;
        }
    }
    // Runs even when the lookahead ran out first, in which case primeChannel may keep the model's
    // mean. m_pendingSeen is reset because later feeds go straight to decode.
    m_decoder.primeChannel(m_primingSpeech);
    m_primed = true;
    m_primingSpeech = {};
    m_pendingSeen = 0;
}

bool PocketSphinxStream::collectPriming(std::span<const std::int16_t> audio) {
    PrimingSink sink(*this);
    const auto enough = [this] { return m_primingPause || m_primingSpeech.size() >= m_primingSamples; };
    // Only whole frames are read; a trailing partial frame waits for more audio. m_pendingSeen
    // persists between calls, so each call resumes in the same growing buffer.
    while (m_pendingSeen + frameSamples <= audio.size() && !enough()) {
        m_primingGate.frame(audio.data() + m_pendingSeen, sink);
        m_pendingSeen += frameSamples;
    }
    return enough();
}

QList<RecognitionResult> PocketSphinxStream::prime() {
    m_decoder.primeChannel(m_primingSpeech);
    m_primed = true;
    // All the held audio, from the stream's first sample, goes to the main gate, so its frame
    // positions match the stream's own sample count.
    const std::vector<std::int16_t> held = std::move(m_pending);
    m_pending = {};
    m_primingSpeech = {};
    return decode(held);
}

QList<RecognitionResult> PocketSphinxStream::decode(std::span<const std::int16_t> samples) {
    QList<RecognitionResult> out;
    DecoderSink sink(*this, out);
    std::size_t i = 0;
    if (!m_partialFrame.empty()) {
        // Completes a leftover partial frame first: with 100 samples left over and 500 given, 60
        // complete it, two frames (320 samples) run, and the last 120 are kept.
        const std::size_t take = std::min(samples.size(), frameSamples - m_partialFrame.size());
        m_partialFrame.insert(m_partialFrame.end(), samples.begin(), samples.begin() + take);
        i = take;
        // Too few samples to fill the leftover: all of them were appended, and there is nothing
        // more to do.
        if (m_partialFrame.size() < frameSamples) {
            return out;
        }
        m_gate.frame(m_partialFrame.data(), sink);
        m_partialFrame.clear();
    }
    for (; i + frameSamples <= samples.size(); i += frameSamples) {
        m_gate.frame(samples.data() + i, sink);
    }
    m_partialFrame.assign(samples.begin() + i, samples.end());
    return out;
}

void PocketSphinxStream::Gate::frame(const std::int16_t* frame, Sink& sink) {
    const double level = frameLevelDb(frame, frameSamples);
    // The background is the quietest frame of the last moments: even steady talk has short dips between
    // words that come down to it, and a steady hiss of the room or the preamplifier sets it within 1.5 s.
    if (m_levels.size() == noiseWindowFrames) {
        m_levels.pop_front();
    }
    m_levels.push_back(level);
    const double noiseFloor = *std::min_element(m_levels.begin(), m_levels.end());
    // With the quietest recent frame at -72 dB, the threshold is -62 dB, raised to -50 dB by the
    // minimum.
    const bool loud = level > std::max(noiseFloor + thresholdAboveNoiseDb, minimumThresholdDb);
    // The gate sees every frame from the start, so this is also the frame's first sample index in
    // the stream.
    const std::int64_t frameStart = m_framesSeen * frameSamples;
    ++m_framesSeen;

    if (!m_inSpeech) {
        // Outside speech, the last 30 frames (4800 samples) are kept, including the loud frames
        // that start an utterance.
        m_preroll.insert(m_preroll.end(), frame, frame + frameSamples);
        while (m_preroll.size() > static_cast<std::size_t>(prerollFrames * frameSamples)) {
            m_preroll.erase(m_preroll.begin(), m_preroll.begin() + frameSamples);
        }
        // A quiet frame resets the run, so two loud frames in a row are needed.
        m_loudRun = loud ? m_loudRun + 1 : 0;
        if (m_loudRun < onsetFrames) {
            return;
        }
        // The preroll ends with this frame, so the utterance starts at its oldest sample: at frame
        // 100 with a full preroll, 16000 + 160 − 4800 = 11360.
        sink.begin(frameStart + frameSamples - static_cast<std::int64_t>(m_preroll.size()));
        const std::vector<std::int16_t> preroll(m_preroll.begin(), m_preroll.end());
        sink.give(preroll);
        m_preroll.clear();
        m_inSpeech = true;
        m_quietRun = 0;
        // The preroll frames count toward the 30 s limit.
        m_utteranceFrames = static_cast<int>(preroll.size() / frameSamples);
        return;
    }

    ++m_utteranceFrames;
    const std::span<const std::int16_t> samples(frame, frameSamples);
    if (loud) {
        // The pause was part of the speech after all.
        sink.give(m_held);
        m_held.clear();
        sink.give(samples);
        m_quietRun = 0;
    } else if (++m_quietRun <= tailFrames) {
        sink.give(samples);
    } else {
        // Quiet beyond the tail is held back: a decoder given long stretches of background hears words in it.
        m_held.insert(m_held.end(), samples.begin(), samples.end());
    }
    // At the 50th quiet frame the utterance closes; the held frames 21…50 (30 frames, 4800
    // samples) become the next preroll.
    if (m_quietRun >= endQuietFrames) {
        sink.end();
        m_inSpeech = false;
        m_loudRun = 0;
        // The end of the pause leads into the next utterance.
        const std::size_t keep =
            std::min(m_held.size(), static_cast<std::size_t>(prerollFrames * frameSamples));
        m_preroll.assign(m_held.end() - keep, m_held.end());
        m_held.clear();
    } else if (m_utteranceFrames >= maxUtteranceFrames) {
        // Long speech without a pause: cut here and go on at once.
        sink.give(m_held);
        m_held.clear();
        sink.end();
        sink.begin(frameStart + frameSamples);
        m_utteranceFrames = 0;
        m_quietRun = 0;
    }
}

// Only an open utterance matters. The partial frame is given only when no quiet is held; if quiet
// was held, both the rest and the held quiet are dropped.
void PocketSphinxStream::Gate::finish(std::span<const std::int16_t> rest, Sink& sink) {
    if (!m_inSpeech) {
        return;
    }
    if (m_held.empty()) {
        sink.give(rest);
    }
    m_held.clear();
    sink.end();
    m_inSpeech = false;
}

void PocketSphinxStream::closeUtterance(QList<RecognitionResult>& out) {
    // Converts the sample to seconds and adds the offset: start sample 11360 with offset 5.0 gives
    // 5.71 s.
    const double start = m_timeOffset + static_cast<double>(m_utteranceStartSample) / sampleRate;
    const QList<RecognizedWord> words = m_decoder.endUtterance(start);
    // An utterance without spoken words yields no result.
    if (words.isEmpty()) {
        return;
    }
    RecognitionResult result;
    QStringList texts;
    for (const auto& word : words) {
        texts.append(word.text);
    }
    result.text = texts.join(' ');
    result.start = words.first().start;
    // max keeps the end from falling before the start.
    result.end = std::max(result.start, words.last().end());
    result.words = words;
    out.append(result);
}

QString PocketSphinxStream::partialText() {
    // Empty while priming, since nothing has reached the decoder yet, and between utterances.
    return m_primed && m_gate.inSpeech() ? m_decoder.partialText() : QString();
}

// A second call returns nothing. A stream that was never primed is primed from what it held, and
// that audio is decoded before the last partial frame closes the gate.
QList<RecognitionResult> PocketSphinxStream::finish() {
    if (m_finished) {
        return {};
    }
    QList<RecognitionResult> out;
    if (!m_primed) {
        // The priming gate's last utterance counts as far as it went.
        out = prime();
    }
    DecoderSink sink(*this, out);
    m_gate.finish(m_partialFrame, sink);
    m_partialFrame.clear();
    m_finished = true;
    return out;
}

namespace PocketSphinxAudio {

// Adds a value in −2…2 to each sample, chosen by hashing its absolute index (h % 5 − 2), then
// clamps to the 16-bit range.
void addNoiseFloor(std::span<std::int16_t> samples, std::int64_t firstIndex) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A hash of the sample's place in the stream: the same audio gets the same noise, however it is cut.
        auto h = static_cast<std::uint64_t>(firstIndex + static_cast<std::int64_t>(i));
        // Alternating shift-xor and multiply rounds spread each bit of the index over the whole
        // value, so neighbouring samples get unrelated noise.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        const int noise = static_cast<int>(h % (2 * noiseFloorAmplitude + 1)) - noiseFloorAmplitude;
        // The sum is an int, so a sample at −32768 plus negative noise is clamped before it is
        // narrowed.
        samples[i] = static_cast<std::int16_t>(std::clamp(samples[i] + noise, -32768, 32767));
    }
}

void toInt16(std::span<const float> samples, std::vector<std::int16_t>& out) {
    // out is resized to match the input, so the buffer can be reused between calls.
    out.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float v = samples[i];
        // 16-bit samples read as floats (x ÷ 32768) come back unchanged.
        const float scaled = std::isfinite(v) ? std::clamp(v * 32768.0f, -32768.0f, 32767.0f) : 0.0f;
        // Rounds to nearest under the default mode: 0.5 gives 16384, −1.0 gives −32768, 1.0 clips
        // to 32767, and NaN or infinity gives 0.
        out[i] = static_cast<std::int16_t>(std::lrint(scaled));
    }
}

} // namespace PocketSphinxAudio
