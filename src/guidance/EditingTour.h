#pragma once

// The editing screen's tour: its five steps (numbered on from the recording tour's four), when it starts,
// how the editor's changes move it on, and what its end stores.
//
// The editor owns an EditingTour and calls: startIfNeeded() on appearing and on switching from recording to
// editing; blocksChanged() when the project's block list goes from empty to not empty; deletedCountChanged()
// with the old and new counts of deleted blocks; boundariesChanged() when any block boundary moves. Its
// overlay draws controller(); its controls are marked "tools", "blockTrash" and "blockTrim".
// Instead of the last three calls the window may hand every state of its project to observe(), which tells
// the changes apart itself.

#include "guidance/CoachTour.h"

#include <optional>

struct CorvaleProject;
class Preferences;

namespace TourSteps {
// Advances `controller` when it shows `stepId` and that step waits for its action; true when it did.
bool advanceIfWaiting(CoachTourController& controller, const QString& stepId);
} // namespace TourSteps

class EditingTour : public QObject {
    Q_OBJECT

public:
    explicit EditingTour(Preferences& preferences, QObject* parent = nullptr);

    static QList<TourStep> steps();
    CoachTourController& controller() { return m_controller; }

    // Starts when no tour runs, the window is on the editing screen and the gate is open; true when started.
    bool startIfNeeded(bool isRecordingMode);
    void blocksAppeared();
    void deletedCountChanged(int oldCount, int newCount);
    void boundariesChanged();

    // The values the tour watches, from one pass over the blocks: whether there are none, how many are
    // deleted, and the sum of start × 7 + end × 13 (any boundary move changes it).
    struct Watched {
        bool noBlocks = true;
        int deletedCount = 0;
        double boundarySignature = 0;
    };
    static Watched watched(const CorvaleProject& project);
    // Compares with the state observed before and moves the tour on; the first call only records.
    void observe(const CorvaleProject& project);

private:
    Preferences& m_preferences;
    CoachTourController m_controller;
    std::optional<Watched> m_last;
};
