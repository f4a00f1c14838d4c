/*
 * Holds the gesture's state behind a pointer, so the State keeps one address, which the stack
 * connection captures. live keeps a copy of the project on its first call and writes with no undo
 * stack. commit and finish hand that copy to registerUndoSnapshot as one step. Any index change of
 * the stack while a copy is held replaces the copy with the current project.
 */
#include "document/UndoGesture.h"

#include <QPointer>
#include <optional>

struct UndoGesture::State {
    QPointer<CorvaleDocument> document;
    QPointer<QUndoStack> stack;
    std::optional<CorvaleProject> before;
    QMetaObject::Connection watch;

    // The connection captures a raw State pointer, so it is cut here before the State is
    // destroyed.
    ~State() { QObject::disconnect(watch); }

    void stackMoved() {
        // Another step, an undo or a redo while the gesture is open: the step the gesture registers at its
        // end starts from the project as it is now.
        if (before && document) {
            before = document->project();
        }
    }
};

UndoGesture::UndoGesture(CorvaleDocument* document, QUndoStack* undoStack)
    : m_state(std::make_unique<State>()) {
    m_state->document = document;
    m_state->stack = undoStack;
    if (undoStack) {
        // A move of the gesture moves only the unique_ptr, so this address stays valid for as long
        // as the connection exists.
        State* state = m_state.get();
        m_state->watch = QObject::connect(undoStack, &QUndoStack::indexChanged, undoStack,
                                          [state](int) { state->stackMoved(); });
    }
}

UndoGesture::~UndoGesture() = default;
UndoGesture::UndoGesture(UndoGesture&&) noexcept = default;
UndoGesture& UndoGesture::operator=(UndoGesture&&) noexcept = default;

bool UndoGesture::isActive() const {
    return m_state && m_state->before.has_value();
}

void UndoGesture::live(const std::function<void(CorvaleProject&)>& change) {
    // A moved-from gesture has no state, and once the document is gone no write is made.
    if (!m_state || !m_state->document) {
        return;
    }
    if (!m_state->before) {
        m_state->before = m_state->document->project();
    }
    m_state->document->mutate(nullptr, change);
}

void UndoGesture::commit(const std::function<void(CorvaleProject&)>& change) {
    if (!m_state || !m_state->document) {
        return;
    }
    if (!m_state->before) {
        // With no open gesture the write goes through the stack as an ordinary step.
        m_state->document->mutate(m_state->stack, change);
        return;
    }
    m_state->document->mutate(nullptr, change);
    finish();
}

void UndoGesture::finish() {
    if (!isActive()) {
        return;
    }
    // The kept project is taken out before the document and stack are checked, so the gesture
    // closes even when no step can be registered.
    const CorvaleProject before = std::move(*m_state->before);
    m_state->before.reset();
    if (!m_state->document || !m_state->stack) {
        return;
    }
    m_state->document->registerUndoSnapshot(before, m_state->stack);
}

void UndoGesture::cancel() {
    if (m_state) {
        m_state->before.reset();
    }
}
