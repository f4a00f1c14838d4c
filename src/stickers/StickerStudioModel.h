#pragma once

// The state of one visit to the sticker studio and every action of it: generate a layer through the hosting
// service, record a voice layer, remove the selected layer, preview the mix, save into the sound preset
// library as music or as an effect.
//
// Design note
// -----------
// Nothing of a visit is stored; only a saved sticker outlives the studio, as a preset. Layer files live in
// the private temporary folder (the hosting client's downloads, the recorder's takes) and are never deleted
// here: the launch-time sweep of stale temporary files removes them.
//
// File names: a sticker's name never becomes a file name. The mix is written as "sticker-<UUID>.wav" in the
// temporary folder and the preset library names its copy by a new UUID; the name is only the preset's
// display name.
//
// Saving is all or nothing: the temporary WAV is removed whether the library took its copy or not, and the
// library itself adds no entry and keeps no file when its copy or its list fails.
//
// Every published field announces itself through changed(); so do the recorder's level ticks and the
// preview's position ticks, so a screen observing only the model is redrawn for each of them.
//
// Failures never leave the model: each ends as a Japanese text in statusMessage.
//
// Threads: main thread. generate() waits for the hosting call without blocking and continues on the main
// thread; mixing and writing run synchronously there (a sticker is seconds to a minute long).

#include "stickers/StickerLayer.h"
#include "stickers/StickerPreviewPlayer.h"
#include "stickers/StickerVoiceRecorder.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

class StickerStudioModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY changed)
    Q_PROPERTY(double totalDuration READ totalDuration NOTIFY changed)

public:
    // The shortest timeline shown, and the share of the first base's length where takes and effects start.
    static constexpr double minimumDuration = 4.0;
    static constexpr double suggestedStartFraction = 0.35;
    static constexpr double maximumGain = 1.5;
    // A take this long or shorter is refused.
    static constexpr double shortestTake = 0.05;
    // Characters of a prompt kept in a layer's name.
    static constexpr int layerNameLength = 16;

    explicit StickerStudioModel(QObject* parent = nullptr);
    ~StickerStudioModel() override;

    const QString& name() const { return m_name; }
    void setName(const QString& name);
    // In the order added: the timeline's rows and the mixing order.
    const QList<StickerLayer>& layers() const { return m_layers; }
    // "bgm" or "se": the provider of the latest generated base; decides the preset kind.
    const QString& baseProvider() const { return m_baseProvider; }
    const std::optional<QUuid>& selectedLayerID() const { return m_selectedLayerID; }
    void setSelectedLayerID(const std::optional<QUuid>& id);
    bool isGenerating() const { return m_isGenerating; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    const std::optional<qint64>& remainingThisMonth() const { return m_remainingThisMonth; }
    const std::optional<QString>& savedMessage() const { return m_savedMessage; }
    void clearSavedMessage();
    const std::optional<double>& recordingStart() const { return m_recordingStart; }

    StickerPreviewPlayer& preview() { return m_preview; }
    const StickerPreviewPlayer& preview() const { return m_preview; }
    StickerVoiceRecorder& recorder() { return m_recorder; }
    const StickerVoiceRecorder& recorder() const { return m_recorder; }

    // Seconds the timeline shows: the latest layer end, the running take's end, never below 4.
    double totalDuration() const;
    std::optional<StickerLayer> selectedLayer() const;
    bool hasBaseLayer() const;
    // A take being recorded (the recorder runs and the model placed it).
    bool isRecordingTake() const { return m_recorder.isRecording() && m_recordingStart.has_value(); }

    // Asks the hosting service for a sound and adds it as a layer. `kind`: base or se; `providerKind`: "bgm"
    // or "se"; `prompt` already trimmed. The future finishes when the outcome is in the fields.
    QFuture<void> generate(StickerLayerKind kind, const QString& providerKind, const QString& prompt,
                           double durationSec);
    bool startVoiceRecording();
    void stopVoiceRecording();
    void removeSelected();
    void togglePreview();
    void save();

    // The panel's writes into one layer, found by id (nothing when it is gone): the start is kept at 0 or
    // later, the gain within 0…1.5; values that are not numbers are ignored.
    void setLayerStartTime(const QUuid& id, double seconds);
    void setLayerGain(const QUuid& id, double gain);
    void toggleLayerMute(const QUuid& id);

    // A layer's name for a prompt: the prompt itself up to 16 characters as the user sees them, else its
    // first 16 and "…".
    static QString layerName(const QString& prompt);
    // The status text for a failed generation.
    static QString generationFailureText(const std::exception_ptr& error);

signals:
    void changed();

private:
    double suggestedStart() const;
    StickerLayer* layer(const QUuid& id);
    void setStatus(const std::optional<QString>& text);
    void appendLayer(const StickerLayer& layer);

    QString m_name;
    QList<StickerLayer> m_layers;
    QString m_baseProvider;
    std::optional<QUuid> m_selectedLayerID;
    bool m_isGenerating = false;
    std::optional<QString> m_statusMessage;
    std::optional<qint64> m_remainingThisMonth;
    std::optional<QString> m_savedMessage;
    StickerPreviewPlayer m_preview;
    StickerVoiceRecorder m_recorder;
    std::optional<double> m_recordingStart;
    int m_generationsRunning = 0;
};
