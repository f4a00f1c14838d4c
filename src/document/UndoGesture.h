#pragma once

// One gesture as one undo step. A drag of a slider, a fader, a clip bar or a canvas handle writes many live
// values into the project; undo takes the whole drag back at once, to the project as it was before the drag
// began, and nothing before that.
//
// live() writes a value without an undo entry; the first live value of a gesture keeps the project as it
// was. finish() registers the kept project as one undo step (also when the drag came back to where it
// began: every finished gesture is one step). commit() writes the final value and finishes; without live
// values before it, it is one ordinary undo step. cancel() forgets the kept project.
//
// The kept project must be the one the step puts back, so anything else that moves the stack while a
// gesture is open (an undo or redo pressed mid-drag, another edit's step) starts the gesture afresh from the
// project at that moment: the end of a drag never reverts an undo made during it.
//
// Without a stack every write is made all the same, and nothing is registered.
//
// Threads: main thread, as the document. Movable, not copyable.

#include "document/CorvaleDocument.h"
#include "model/CorvaleProject.h"

#include <QUndoStack>
#include <functional>
#include <memory>

class UndoGesture {
public:
    UndoGesture(CorvaleDocument* document = nullptr, QUndoStack* undoStack = nullptr);
    ~UndoGesture();
    UndoGesture(UndoGesture&&) noexcept;
    UndoGesture& operator=(UndoGesture&&) noexcept;
    UndoGesture(const UndoGesture&) = delete;
    UndoGesture& operator=(const UndoGesture&) = delete;

    // Whether a gesture is open (a live value was written and not yet finished).
    bool isActive() const;

    // A value while the control moves: written at once, no undo entry.
    void live(const std::function<void(CorvaleProject&)>& change);
    // The value the gesture ends with, then finish(); with no open gesture, one undo step of its own.
    void commit(const std::function<void(CorvaleProject&)>& change);
    // Ends the open gesture as one undo step; nothing without an open gesture.
    void finish();
    // Ends the open gesture without a step; its writes stay.
    void cancel();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
