/*
 * Holds the project, its changed flag and its undo snapshots. Each edit goes through mutate(),
 * which copies the project before the change, marks it changed and pushes a snapshot command on
 * the given undo stack; undoing applies a snapshot through setProjectFromUndo(). markChanged()
 * sets the modified flag and restarts a one-shot autosave timer when the document has a package
 * path and a positive delay.
 */
#include "document/CorvaleDocumentInternal.h"
#include "platform/PublishedValue.h"

CorvaleDocument::CorvaleDocument(QObject* parent) : QObject(parent) {
    m_audio.present = true;
    m_autosaveTimer.setSingleShot(true);
    connect(&m_autosaveTimer, &QTimer::timeout, this, &CorvaleDocument::autosave);
    // A single thread for media work, so queued jobs run one after another; the destructor waits
    // for them.
    m_mediaQueue.setMaxThreadCount(1);
}

CorvaleDocument::~CorvaleDocument() {
    // The timer is stopped and the media queue drained first, so neither autosave nor a media job
    // runs against a document being torn down.
    m_autosaveTimer.stop();
    m_mediaQueue.waitForDone();
    setPackagePath(QString());
    if (!m_stagingFolder.isEmpty()) {
        // Staged audio of a document that was never saved goes with it, as an untitled document does.
        QDir(m_stagingFolder).removeRecursively();
    }
}

// --- The project ---------------------------------------------------------------------------------------

void CorvaleDocument::mutate(QUndoStack* undoManager, const std::function<void(CorvaleProject&)>& change) {
    // The copy taken before the change is what the snapshot command holds; without an undo stack
    // the change is still applied and signalled, only not undoable.
    CorvaleProject before = m_project;
    change(m_project);
    projectWasChanged();
    if (undoManager) {
        rememberUndoStack(undoManager);
        undoManager->push(new ProjectSnapshotCommand(this, std::move(before)));
    }
}

void CorvaleDocument::registerUndoSnapshot(const CorvaleProject& snapshot, QUndoStack* undoManager) {
    if (!undoManager) {
        return;
    }
    rememberUndoStack(undoManager);
    undoManager->push(new ProjectSnapshotCommand(this, snapshot));
    // The change itself was written without a step; the step marks the document as changed all the same.
    markChanged();
}

void CorvaleDocument::setProjectFromUndo(const CorvaleProject& project) {
    m_project = project;
    projectWasChanged();
}

void CorvaleDocument::projectWasChanged() {
    markChanged();
    emit projectChanged();
}

void CorvaleDocument::markChanged() {
    setModified(true);
    // Each change restarts the single-shot timer, so autosave runs once the delay passes with no
    // further change; a document without a package path never autosaves.
    if (!m_packagePath.isEmpty() && m_autosaveDelay > 0) {
        m_autosaveTimer.start(m_autosaveDelay);
    }
}

void CorvaleDocument::setModified(bool modified) {
    publishChange(this, m_modified, modified, &CorvaleDocument::modifiedChanged);
}

void CorvaleDocument::rememberUndoStack(QUndoStack* stack) {
    // Destroyed stacks are pruned first; each live stack is kept once, so repeated pushes on the
    // same stack add no duplicate.
    m_undoStacks.removeIf([](const QPointer<QUndoStack>& s) { return s.isNull(); });
    for (const auto& s : m_undoStacks) {
        if (s == stack) {
            return;
        }
    }
    m_undoStacks.append(stack);
}
