#pragma once

// The preview of a sound preset in the preset picker: one preset at a time, played through the platform's
// output layer (AudioDevices, the virtual null output in tests).
//
// Design note
// -----------
// toggle() of the preset that plays stops it; of another one, it stops what plays and loads the new file on
// a worker thread (the whole file into memory, at most ten minutes), then opens an output stream at the
// file's rate and starts it on the main thread. `playingID` is the preset asked for from the moment it is
// asked for; a file that cannot be read or an output that cannot start clears it again, unreported. A load
// that ends after another toggle or a stop is thrown away (its generation is no longer current).
// When the sound has played out, a check 0.15 s after its length clears `playingID` if it still names it.
//
// Threads: the object lives on the main thread. The device thread only copies frames out of the buffer
// made before the stream started and advances one atomic position; it never allocates, locks or waits.

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>
#include <atomic>
#include <memory>
#include <optional>

class AudioStream;

class SoundPreviewPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid playingID READ playingID NOTIFY playingIDChanged)

public:
    static constexpr double maxSeconds = 600;

    explicit SoundPreviewPlayer(QObject* parent = nullptr);
    ~SoundPreviewPlayer() override;

    // The preset being previewed; null when none.
    QUuid playingID() const { return m_playingID; }
    // The output stream while a preview plays (tests step a manual-pace virtual output through it).
    AudioStream* outputStream() const { return m_stream.get(); }

    void toggle(const QUuid& presetID, const QString& filePath);
    void stop();

    // The loaded sound (public for the loader).
    struct Sound;

signals:
    void playingIDChanged(const QUuid& presetID);
    // The file was loaded and the output started (tests wait for it).
    void started(const QUuid& presetID);

private:
    void setPlayingID(const QUuid& id);
    void begin(quint64 generation, const QUuid& presetID, std::shared_ptr<Sound> sound);

    QUuid m_playingID;
    quint64 m_generation = 0;
    std::unique_ptr<AudioStream> m_stream;
    std::shared_ptr<Sound> m_sound;
    QThreadPool m_loader;
};
