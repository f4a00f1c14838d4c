/*
 * Keeps the studio's layer list, selection and messages, and runs each action against them. Edits
 * reach a layer through a pointer looked up by id; new layers are appended and selected; the
 * recorder's and preview's signals are forwarded as this model's changed(). generate() continues
 * on the main thread when the hosting reply arrives, and a counter keeps isGenerating true until
 * the last pending request ends. A voice take is placed at the suggested start when recording
 * begins and becomes a layer when it stops. save() mixes, writes a temporary WAV, hands it to the
 * preset library and removes it.
 */
#include "stickers/StickerStudioModel.h"

#include "hosting/HostingAPI.h"
#include "hosting/HostingErrors.h"
#include "hosting/HostingKeychain.h"
#include "mixer/SoundPresetStore.h"
#include "platform/AppPaths.h"
#include "stickers/StickerMixer.h"
#include "transcription/CloudTranscriber.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <cmath>

StickerStudioModel::StickerStudioModel(QObject* parent) : QObject(parent) {
    connect(&m_recorder, &StickerVoiceRecorder::changed, this, &StickerStudioModel::changed);
    connect(&m_preview, &StickerPreviewPlayer::changed, this, &StickerStudioModel::changed);
}

StickerStudioModel::~StickerStudioModel() = default;

void StickerStudioModel::setName(const QString& name) {
    if (name != m_name) {
        m_name = name;
        emit changed();
    }
}

void StickerStudioModel::setSelectedLayerID(const std::optional<QUuid>& id) {
    if (id != m_selectedLayerID) {
        m_selectedLayerID = id;
        emit changed();
    }
}

void StickerStudioModel::clearSavedMessage() {
    if (m_savedMessage) {
        m_savedMessage.reset();
        emit changed();
    }
}

void StickerStudioModel::setStatus(const std::optional<QString>& text) {
    // Emits even when the text is unchanged; nullopt clears the status.
    m_statusMessage = text;
    emit changed();
}

double StickerStudioModel::totalDuration() const {
    double end = 0;
    for (const StickerLayer& layer : m_layers) {
        end = std::max(end, layer.startTime + layer.duration);
    }
    if (m_recordingStart) {
        // Example: layers ending at 3.0 and 5.5 give 5.5. A take placed at 1.4 that has run 5
        // seconds lifts this to 6.4. An empty studio shows 4.0.
        return std::max({end, *m_recordingStart + m_recorder.elapsed(), minimumDuration});
    }
    return std::max(end, minimumDuration);
}

std::optional<StickerLayer> StickerStudioModel::selectedLayer() const {
    if (!m_selectedLayerID) {
        return std::nullopt;
    }
    for (const StickerLayer& layer : m_layers) {
        if (layer.id == *m_selectedLayerID) {
            return layer;
        }
    }
    return std::nullopt;
}

bool StickerStudioModel::hasBaseLayer() const {
    return std::any_of(m_layers.begin(), m_layers.end(),
                       [](const StickerLayer& l) { return l.kind == StickerLayerKind::base; });
}

double StickerStudioModel::suggestedStart() const {
    for (const StickerLayer& layer : m_layers) {
        if (layer.kind == StickerLayerKind::base) {
            // Only the first base in list order counts: a 10-second base suggests 3.5 seconds.
            // With no base the suggestion is 0.
            return layer.duration * suggestedStartFraction;
        }
    }
    return 0;
}

// The pointer goes stale as soon as m_layers is appended to or removed from, so callers use it at
// once.
StickerLayer* StickerStudioModel::layer(const QUuid& id) {
    for (StickerLayer& l : m_layers) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

void StickerStudioModel::appendLayer(const StickerLayer& layer) {
    // Emits nothing; each caller emits changed() after its other writes.
    m_layers.append(layer);
    m_selectedLayerID = layer.id;
}

QString StickerStudioModel::layerName(const QString& prompt) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, prompt);
    int characters = 0;
    // Counts grapheme clusters, with each boundary ending one. At the 16th boundary with text
    // left, the prompt is cut there: 20 letters give the first 16 plus the ellipsis, while exactly
    // 16 return the prompt unchanged.
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
        if (++characters == layerNameLength) {
            if (at < prompt.size()) {
                return prompt.left(at) + QChar(0x2026);
            }
            break;
        }
    }
    return prompt;
}

QString StickerStudioModel::generationFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DomainError& e) {
        // Only hosting errors that carry a server message get the specific texts, and 503 and 429
        // replace whatever the server said.
        if (e.domain() == ErrorDomains::hostingAPI &&
            e.userInfo().contains(QStringLiteral("serverMessage"))) {
            if (e.code() == 503) {
                return QStringLiteral("BGM/SE 生成は準備中です。");
            }
            if (e.code() == 429) {
                return QStringLiteral("今月の生成上限に達しました。");
            }
            const QString message = e.userInfo().value(QStringLiteral("serverMessage")).toString();
            return message.isEmpty() ? QStringLiteral("生成に失敗しました。") : message;
        }
        return QStringLiteral("生成に失敗しました: ") + e.localizedDescription();
    } catch (const std::exception& e) {
        return QStringLiteral("生成に失敗しました: ") + errorText(e);
    } catch (...) {
        return QStringLiteral("生成に失敗しました。");
    }
}

QFuture<void> StickerStudioModel::generate(StickerLayerKind kind, const QString& providerKind,
                                           const QString& prompt, double durationSec) {
    const std::optional<QString> token = HostingKeychain::load();
    if (!token) {
        setStatus(QStringLiteral("生成には、") + CloudTranscriber::signInPlace +
                  QStringLiteral("でのサインインが必要です。"));
        // Without a token no request is made and the generation counter is untouched; the returned
        // future is already finished.
        return QtFuture::makeReadyFuture();
    }
    // Incremented here and decremented in the continuation, so isGenerating stays true while any
    // request is pending.
    ++m_generationsRunning;
    m_isGenerating = true;
    setStatus(std::nullopt);

    // If the model is destroyed before the reply arrives, the continuation finds a null pointer
    // and does nothing.
    QPointer<StickerStudioModel> self(this);
    return HostingAPI::generateAudio(*token, providerKind, prompt, durationSec)
        .then(this, [self, kind, providerKind, prompt](QFuture<HostingAPI::GeneratedAudioFile> done) {
            if (!self) {
                return;
            }
            try {
                const HostingAPI::GeneratedAudioFile result = done.result();
                const double duration = StickerMixer::duration(result.localPath);
                // A non-base layer starts at the suggestion current when the reply arrives, not
                // when the request was made.
                const double start = kind == StickerLayerKind::base ? 0.0 : self->suggestedStart();
                self->appendLayer(
                    StickerLayer::make(kind, layerName(prompt), result.localPath, start, duration));
                if (kind == StickerLayerKind::base) {
                    // Only a base changes the provider, so the most recently generated base
                    // decides the preset kind in save().
                    self->m_baseProvider = providerKind;
                }
                self->m_remainingThisMonth = result.remainingThisMonth;
                // Fields are written directly here and announced once, at the end of the
                // continuation.
                self->m_statusMessage =
                    QStringLiteral("生成しました(今月あと %1 回)。").arg(result.remainingThisMonth);
            } catch (...) {
                self->m_statusMessage = generationFailureText(std::current_exception());
            }
            // Example: with two requests pending, the first reply leaves 1 and isGenerating true;
            // the second leaves 0 and false.
            self->m_isGenerating = --self->m_generationsRunning > 0;
            emit self->changed();
        });
}

bool StickerStudioModel::startVoiceRecording() {
    // Set before the recorder starts, so the changed() it emits already counts the take in
    // totalDuration. It is cleared again if the start fails.
    m_recordingStart = suggestedStart();
    if (m_recorder.start()) {
        emit changed();
        return true;
    }
    m_recordingStart.reset();
    setStatus(m_recorder.lastError());
    return false;
}

void StickerStudioModel::stopVoiceRecording() {
    // Read before the reset; without a placed take, the current suggestion is used.
    const double start = m_recordingStart.value_or(suggestedStart());
    m_recordingStart.reset();
    const std::optional<QString> file = m_recorder.stop();
    // The recorder returns no path only before its first successful start.
    if (!file) {
        emit changed();
        return;
    }
    // Checked before measuring, so a partly written file never becomes a layer.
    if (const auto failure = m_recorder.takeFailure()) {
        setStatus(*failure); // the file is not whole: no layer refers to it
        return;
    }
    const double duration = StickerMixer::duration(*file);
    // A take of exactly 0.05 seconds is refused, while 0.06 is kept.
    if (duration > shortestTake) {
        appendLayer(StickerLayer::make(StickerLayerKind::voice, QStringLiteral("タイトルコール"), *file,
                                       start, duration));
        emit changed();
    } else {
        setStatus(QStringLiteral("録音が短すぎます。"));
    }
}

void StickerStudioModel::removeSelected() {
    if (!m_selectedLayerID) {
        return;
    }
    const QUuid id = *m_selectedLayerID;
    m_layers.removeIf([&](const StickerLayer& l) { return l.id == id; });
    // Selection moves to the last remaining layer, which is the most recently added one.
    m_selectedLayerID = m_layers.isEmpty() ? std::nullopt : std::optional<QUuid>(m_layers.last().id);
    emit changed();
}

void StickerStudioModel::togglePreview() {
    if (m_preview.isPlaying()) {
        m_preview.stop();
        return;
    }
    // The mix is rebuilt each time a preview starts, so it reflects the current layers.
    std::optional<AudioBuffer> mixed = StickerMixer::mix(m_layers);
    if (!mixed) {
        setStatus(QStringLiteral("再生できるレイヤーがありません。"));
        return;
    }
    m_preview.play(std::move(*mixed));
}

void StickerStudioModel::save() {
    m_preview.stop();
    if (m_layers.isEmpty()) {
        setStatus(QStringLiteral("レイヤーがありません。"));
        return;
    }
    const std::optional<AudioBuffer> mixed = StickerMixer::mix(m_layers);
    if (!mixed) {
        setStatus(QStringLiteral("ミックスに失敗しました。"));
        return;
    }
    QString presetName = m_name.trimmed();
    if (presetName.isEmpty()) {
        presetName = QStringLiteral("サウンドステッカー");
    }
    const QString temporary =
        QDir(AppPaths::temporaryFolder())
            .filePath(QStringLiteral("sticker-") +
                      QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"));
    // Only the exact text "bgm" saves as music; "se", or no generated base at all, saves as an
    // effect.
    const bool isBGM = m_baseProvider == QStringLiteral("bgm");
    try {
        StickerMixer::writeWav(*mixed, temporary);
        SoundPresetStore::add(temporary, presetName,
                              isBGM ? SoundPresetKind::bgm : SoundPresetKind::soundEffect);
    } catch (const std::exception& error) {
        // The temporary WAV is removed here on failure and again after success below, so none is
        // left either way.
        QFile::remove(temporary);
        setStatus(QStringLiteral("保存に失敗しました: ") + errorText(error));
        return;
    }
    QFile::remove(temporary);
    if (isBGM) {
        m_savedMessage =
            QStringLiteral("「") + presetName +
            QStringLiteral("」を BGM として保存しました。編集画面の BGM レーン「＋」→「作った BGM "
                           "から」で敷けます。");
    } else {
        m_savedMessage =
            QStringLiteral("「") + presetName +
            QStringLiteral("」を保存しました。番組の編集画面「サウンド」メニューから挿入できます。");
    }
    emit changed();
}

void StickerStudioModel::setLayerStartTime(const QUuid& id, double seconds) {
    StickerLayer* l = layer(id);
    // The NaN check is needed because std::clamp passes NaN through unchanged, since both of its
    // comparisons are false.
    if (!l || std::isnan(seconds)) {
        return;
    }
    // A start beyond a day is no sticker: the timeline would be unreadable and the mix enormous.
    l->startTime = std::clamp(seconds, 0.0, 86400.0);
    emit changed();
}

void StickerStudioModel::setLayerGain(const QUuid& id, double gain) {
    StickerLayer* l = layer(id);
    if (!l || std::isnan(gain)) {
        return;
    }
    // Example: 2.0 becomes 1.5, and -0.3 becomes 0.
    l->gain = std::clamp(gain, 0.0, maximumGain);
    emit changed();
}

void StickerStudioModel::toggleLayerMute(const QUuid& id) {
    // An unknown id changes nothing and emits nothing.
    if (StickerLayer* l = layer(id)) {
        l->isMuted = !l->isMuted;
        emit changed();
    }
}
