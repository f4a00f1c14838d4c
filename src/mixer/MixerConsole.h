#pragma once

// The mixer console of one editor window, without its widgets: which strips it shows, what each edit
// does to the project and to the capture engine, the mixer memories and the flatten run.
//
// Edits of a drag are written straight into the document's project (no undo entry); the end of the
// gesture makes the whole drag one undo step (UndoGesture). Mute and solo, applying or resetting a memory and
// flattening are one step each. Every outcome the user should hear about (flattening, a refused device
// switch) is a 3-second toast.
//
// The headphone monitor's volume is kept at or below unity (maxMonitorVolume): the monitor output has
// no limiter, so a gain above 1 would clip a loud input in the headphones.
//
// Threads: main thread only. The flatten measurement runs on the document's queue and returns here.

#include "app/ToastCenter.h"
#include "audio/RecordingEngine.h"
#include "document/CorvaleDocument.h"
#include "document/UndoGesture.h"
#include "model/ChannelStrip.h"
#include "model/CorvaleProject.h"
#include "model/MixerMemory.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>
#include <optional>

class MixerConsole : public QObject {
    Q_OBJECT

public:
    // One strip of the console: the channels it edits together (the first one identifies it).
    struct StripGroup {
        QString title;
        QList<int> channels;
        friend bool operator==(const StripGroup&, const StripGroup&) = default;
    };
    enum class MonitorStatus { none, cued, monitoring };

    static constexpr double maxMonitorVolume = 1.0;

    // `undoStack` (the editor's) and `toast` may be null: edits then register no undo step, and outcomes
    // are not shown. The document and the recorder must outlive the console.
    MixerConsole(CorvaleDocument* document, RecordingEngine* recorder, QUndoStack* undoStack,
                 ToastCenter* toast, QObject* parent = nullptr);

    CorvaleDocument* document() const { return m_document; }
    RecordingEngine* recorder() const { return m_recorder; }

    // The first track's channel count (else the stored strips' count, else 2); without a track, the
    // input device's.
    int channelCount() const;
    // The stored strip of a channel, else the default one (never stored by reading it).
    ChannelStrip currentStrip(int channel) const;
    // Four strips (Mic 1 to 4) for 12 channels, else one per channel.
    QList<StripGroup> stripGroups() const;
    // The loudest published level of the group's channels (0 for a channel without one).
    float groupLevel(const StripGroup& group) const;
    // Writes `edited` into every channel of `group` (index, name and noise-reduction amount kept); a live
    // value keeps the snapshot, the end of the gesture registers it as one undo step.
    void applyGroup(const ChannelStrip& edited, const StripGroup& group, bool isLive);

    double masterGain() const;
    // A live value of the master fader; endMasterGesture() turns the drag into one undo step.
    void setMasterGainLive(double gain);
    void endMasterGesture();

    // The headphone monitor.
    MonitorStatus monitorStatus() const;
    bool isCued(const StripGroup& group) const;
    void toggleCue(const StripGroup& group);
    void toggleMainCue();
    void stopMonitor();
    // Stores min(max(volume, 0), maxMonitorVolume); a value that is not a number is ignored.
    void setMonitorVolume(double volume);

    // The input device picker: ignored while recording or for id 0; a refused switch leaves the previous
    // device (restarted when it ran) and shows a warning toast.
    void selectInputDevice(quint32 deviceId);
    // "name(Nch)".
    static QString deviceTitle(const AudioInputDevice& device);

    // Mixer memories: this console's copy of the stored list.
    const QList<MixerMemory>& memories() const { return m_memories; }
    // Appends a memory of the current mix (re-reading the stored list first, so that other windows'
    // memories are kept) and writes the list.
    void saveMemory(const QString& typedName);
    void applyMemory(const MixerMemory& memory);
    void deleteMemory(const MixerMemory& memory);
    void resetMix();

    // Flattening: present from 2 channels on; one run at a time.
    bool showsFlattenButton() const { return channelCount() >= 2; }
    bool isFlattening() const { return m_isFlattening; }
    void runFlatten();
    // The toast text of a finished run.
    static QString flattenResultText(int changed);

    bool hasGestureSnapshot() const { return m_gesture.isActive(); }

signals:
    // Something the console shows changed (project, monitor, devices, channel count).
    void changed();
    // The input levels changed (meters only).
    void levelsChanged();
    void memoriesChanged();
    void flatteningChanged(bool flattening);

private:
    void showToast(const QString& text, int style);

    QPointer<CorvaleDocument> m_document;
    QPointer<RecordingEngine> m_recorder;
    QPointer<QUndoStack> m_undoStack;
    QPointer<ToastCenter> m_toast;
    UndoGesture m_gesture;
    QList<MixerMemory> m_memories;
    bool m_isFlattening = false;
};
