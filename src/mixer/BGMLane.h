#pragma once

// The background-music lane of an editor window, without its widgets: the time axis, adding music from
// a file or a music preset, the live and committed edits of the clip bars and deletion with a take-back
// toast.
//
// Adding converts the music to a WAV at the main recording's rate and files it in the package; a long
// piece takes seconds, so that work runs on a worker thread and only the new clip is appended on the main
// thread, as one undo step. One addition runs at a time; the lane waits for it when it goes, so the
// document (which must outlive the lane) is never used by a worker after the lane is gone.
//
// A drag of a bar or a slider of the settings panel writes its live values into the project with no undo
// entry; the committed value ends the drag as one undo step (UndoGesture).
//
// Threads: main thread; the conversion runs on a worker of its own.

#include "app/ToastCenter.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "document/UndoGesture.h"
#include "mixer/SoundPreset.h"
#include "model/BGMClip.h"
#include "model/CorvaleProject.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>
#include <functional>
#include <optional>
#include <thread>

class BGMLane : public QObject {
    Q_OBJECT

public:
    // `player`, `undoStack` and `toast` may be null.
    BGMLane(CorvaleDocument* document, PlaybackEngine* player, QUndoStack* undoStack, ToastCenter* toast,
            QObject* parent = nullptr);
    ~BGMLane() override;

    CorvaleDocument* document() const { return m_document; }
    PlaybackEngine* player() const { return m_player; }

    // The main recording in the saved package (its first track's file); without it nothing can be added.
    void setPrimaryAudioPath(const std::optional<QString>& path);
    const std::optional<QString>& primaryAudioPath() const { return m_primaryAudioPath; }
    // Receives a whole failure message for the window to show.
    void setOnError(std::function<void(const QString&)> onError) { m_onError = std::move(onError); }

    // max(edited duration, the latest clip end, 1 s).
    static double timelineDuration(const CorvaleProject& project);
    double timelineDuration() const;
    // Seconds one point of the lane `width` wide stands for.
    static double secondsPerPoint(double timelineDuration, double width);
    // Where added music starts: the playhead while playing, else 0.
    double addStartTime() const;

    bool canAdd() const { return m_primaryAudioPath.has_value(); }
    bool isAdding() const { return m_addRunning; }
    // Adds the music file at `path` (the file picker's choice) at addStartTime().
    void addFile(const QString& path);
    // Adds a music preset's file.
    void addPreset(const SoundPreset& preset);
    // The library's presets of kind bgm, read afresh.
    static QList<SoundPreset> musicPresets();
    // Waits for a running addition to finish (tests, and the lane's end).
    void waitForAdd();

    void update(const BGMClip& clip, bool commit);
    // Deletes the clip (one undo step) and shows "BGM を削除しました" with "取り消す" for 4.5 s.
    void remove(const BGMClip& clip);
    // Replaces the first clip with the same id; nothing when there is none.
    static void replace(const BGMClip& clip, CorvaleProject& project);

    bool hasGestureSnapshot() const { return m_gesture.isActive(); }

signals:
    void changed();
    void addingChanged(bool adding);

private:
    void startAdd(const QString& source, const QString& errorPrefix);

    QPointer<CorvaleDocument> m_document;
    QPointer<PlaybackEngine> m_player;
    QPointer<QUndoStack> m_undoStack;
    QPointer<ToastCenter> m_toast;
    std::optional<QString> m_primaryAudioPath;
    std::function<void(const QString&)> m_onError;
    UndoGesture m_gesture;
    std::thread m_worker; // the running or last addition; joined before the next one and at the end
    bool m_addRunning = false;
};
