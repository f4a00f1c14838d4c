/*
 * Applies the block list's edits to the open document through its mutate call on the stack
 * undoManager picks, and turns each edit into an EditOutcome. What an edit needs of the caller's
 * block, marker or group is copied before the project changes. Deletions return an info toast
 * whose action runs a further edit through restoringAction: a new undo step that puts back what
 * was removed. The split's toast calls the stack's own undo instead. Channel gains go through one
 * UndoGesture, so the live changes and their commit become one step.
 */
#include "editor/blocks/BlockListEditor.h"

#include "document/CorvaleDocument.h"
#include "platform/DomainError.h"

namespace BlockListTexts {
QString topicDeleted(const QString& title) {
    return QStringLiteral("トピック「") + title + QStringLiteral("」を削除しました");
}
QString silencesDeleted(int count) {
    return QStringLiteral("無音ブロックを%1件削除しました").arg(count);
}
QString soundInserted(const QString& name) {
    return QStringLiteral("「") + name + QStringLiteral("」を挿入しました");
}
QString soundInsertFailed(const QString& why) {
    return QStringLiteral("サウンド挿入に失敗: ") + why;
}
} // namespace BlockListTexts

namespace {

ToastMessage undoableToast(const QString& text, std::function<void()> action) {
    ToastMessage toast;
    toast.text = text;
    toast.style = ToastMessage::Style::info;
    toast.actionLabel = BlockListTexts::undoAction;
    toast.action = std::move(action);
    toast.duration = ToastMessage::actionDuration;
    return toast;
}

// An action that makes one more undo step on the same document and stack, when both still exist (the stack
// may be absent from the start: then the change is made without undo).
std::function<void()> restoringAction(QPointer<CorvaleDocument> document, QPointer<QUndoStack> undo,
                                      bool hadUndo, std::function<void(CorvaleProject&)> edit) {
    // Whether a stack existed is fixed when the toast is made. A stack that existed and is gone
    // makes the action do nothing, rather than write without undo. When there never was a stack,
    // the null undo pointer makes the change without undo.
    return [document, undo, hadUndo, edit = std::move(edit)] {
        if (!document || (hadUndo && !undo)) {
            return;
        }
        document->mutate(undo.data(), edit);
    };
}

QString describe(const std::exception& error) {
    return errorText(error);
}

} // namespace

// The gesture is handed the session stack, else the window's, once here; undoManager() makes the
// same choice again on every call.
BlockListEditor::BlockListEditor(CorvaleDocument* document, QUndoStack* sessionUndo, QUndoStack* windowUndo)
    : m_document(document), m_sessionUndo(sessionUndo), m_windowUndo(windowUndo),
      m_gainGesture(document, sessionUndo ? sessionUndo : windowUndo) {}

QUndoStack* BlockListEditor::undoManager() const {
    // A destroyed session stack reads as null through its QPointer, so later edits fall back to
    // the window's stack.
    return m_sessionUndo ? m_sessionUndo.data() : m_windowUndo.data();
}

void BlockListEditor::change(const std::function<void(CorvaleProject&)>& edit) {
    if (m_document) {
        m_document->mutate(undoManager(), edit);
    }
}

// The block, marker or group an edit is given may be the document's own (an element of its project): what the
// edit needs of it is copied before the project changes, since the change may free it.

EditOutcome BlockListEditor::toggleDelete(const TranscriptBlock& block) {
    const QUuid id = block.id;
    const bool wasDeleted = block.isDeleted;
    change([&](CorvaleProject& p) { BlockEdits::toggleDeleted(p, id); });
    EditOutcome out;
    // Deleting a block offers an undo that sets the flag to false rather than toggling again, so
    // pressing it after another toggle cannot delete the block anew. Restoring a block only shows
    // a plain success toast.
    if (!wasDeleted) {
        out.toast = undoableToast(
            BlockListTexts::blockDeleted,
            restoringAction(m_document, undoManager(), undoManager() != nullptr,
                            [id](CorvaleProject& p) { BlockEdits::setDeleted(p, {id}, false); }));
    } else {
        ToastMessage toast;
        toast.text = BlockListTexts::blockRestored;
        toast.style = ToastMessage::Style::success;
        toast.duration = ToastMessage::plainDuration;
        out.toast = toast;
    }
    return out;
}

EditOutcome BlockListEditor::trim(const TranscriptBlock& block, std::optional<SourceTime> start,
                                  std::optional<SourceTime> end) {
    change([&](CorvaleProject& p) { BlockEdits::trim(p, block.id, start, end); });
    return {};
}

EditOutcome BlockListEditor::deleteMarker(const Marker& marker) {
    // The whole marker is kept, not just its id, so the action can append it back with its time
    // and kind. restoreMarker skips an id already present, so pressing the action twice adds no
    // duplicate.
    const Marker removed = marker;
    change([&](CorvaleProject& p) { BlockEdits::removeMarker(p, removed.id); });
    EditOutcome out;
    out.toast = undoableToast(
        BlockListTexts::markerDeleted,
        restoringAction(m_document, undoManager(), undoManager() != nullptr,
                        [removed](CorvaleProject& p) { BlockEdits::restoreMarker(p, removed); }));
    return out;
}

EditOutcome BlockListEditor::setChannelGains(const TranscriptBlock& block,
                                             const std::optional<QList<double>>& gains, bool commit) {
    if (!m_document) {
        return {};
    }
    // The lookup is in the document's current project. A live change is written only for a block
    // that still exists, while a commit always goes to the gesture so that it can end it.
    const bool found = std::any_of(m_document->project().blocks.begin(), m_document->project().blocks.end(),
                                   [&](const TranscriptBlock& b) { return b.id == block.id; });
    const auto write = [&](CorvaleProject& p) { BlockEdits::setChannelGains(p, block.id, gains); };
    if (!commit) {
        if (found) {
            m_gainGesture.live(write);
        }
        return {};
    }
    m_gainGesture.commit(write);
    return {};
}

EditOutcome BlockListEditor::setBlockText(const TranscriptBlock& block, const QString& text) {
    change([&](CorvaleProject& p) { BlockEdits::setText(p, block.id, text); });
    return {};
}

EditOutcome BlockListEditor::setBlockFocus(const TranscriptBlock& block,
                                           const std::optional<QUuid>& regionID) {
    change([&](CorvaleProject& p) { BlockEdits::setFocus(p, block.id, regionID); });
    return {};
}

EditOutcome BlockListEditor::setGroupDeleted(const BlockGroup& group, bool deleted) {
    // The group's block ids and title are copied before the change. The undo action undeletes
    // every block of the group, including any that were already deleted before.
    const QSet<QUuid> ids(group.blockIDs.begin(), group.blockIDs.end());
    const QString title = group.title;
    change([&](CorvaleProject& p) { BlockEdits::setDeleted(p, ids, deleted); });
    EditOutcome out;
    // Undeleting a group makes no toast.
    if (deleted) {
        out.toast = undoableToast(
            BlockListTexts::topicDeleted(title),
            restoringAction(m_document, undoManager(), undoManager() != nullptr,
                            [ids](CorvaleProject& p) { BlockEdits::setDeleted(p, ids, false); }));
    }
    return out;
}

EditOutcome BlockListEditor::ungroup(const BlockGroup& group) {
    change([&](CorvaleProject& p) { BlockEdits::ungroup(p, group.id); });
    return {};
}

EditOutcome BlockListEditor::split(const TranscriptBlock& block, SourceTime at) {
    EditOutcome out;
    // The halves are computed from the caller's copy before anything changes. A refusal becomes
    // the alert text, and the project is left as it was.
    auto result = BlockEdits::splitHalves(block, at, BlockEdits::SplitRules::blockList);
    if (const QString* error = std::get_if<QString>(&result)) {
        out.error = *error;
        return out;
    }
    const BlockEdits::SplitHalves halves = std::get<BlockEdits::SplitHalves>(result);
    const QUuid id = block.id;
    change([&](CorvaleProject& p) { BlockEdits::replaceWithHalves(p.blocks, halves); });
    // The first half keeps the original id, so the selection stays on the part up to the cut.
    out.selectBlock = id;
    QPointer<QUndoStack> undo = undoManager();
    // The action undoes whatever step is on top of the stack when it is pressed, which is the
    // split only while nothing has been pushed since. Without a stack at split time, it does
    // nothing.
    out.toast = undoableToast(BlockListTexts::blockSplit, [undo] {
        if (undo) {
            undo->undo();
        }
    });
    return out;
}

EditOutcome BlockListEditor::insertSound(const QString& presetName, const QString& presetFilePath,
                                         const TranscriptBlock& after,
                                         const std::optional<QString>& primaryAudioPath) {
    EditOutcome out;
    // Without a primary recording or a document, the outcome is empty: no toast and no error.
    if (!primaryAudioPath || !m_document) {
        return out;
    }
    try {
        m_document->insertSound(presetName, presetFilePath, after.id, *primaryAudioPath, undoManager());
    } catch (const std::exception& error) {
        // Any std::exception from the conversion or insertion becomes the alert text, and no toast
        // is shown.
        out.error = BlockListTexts::soundInsertFailed(describe(error));
        return out;
    }
    ToastMessage toast;
    toast.text = BlockListTexts::soundInserted(presetName);
    toast.style = ToastMessage::Style::success;
    toast.duration = ToastMessage::plainDuration;
    out.toast = toast;
    return out;
}

EditOutcome BlockListEditor::deleteAllSilences() {
    EditOutcome out;
    if (!m_document) {
        return out;
    }
    // The ids are collected before the change, so the undo action restores exactly these. For
    // example, three kept silences give "無音ブロックを3件削除しました", and the undo puts back those three and
    // not any silences deleted earlier.
    const QSet<QUuid> ids = BlockEdits::keptSilenceIDs(m_document->project().blocks);
    if (ids.isEmpty()) {
        // Nothing to delete means no undo step and no toast.
        return out;
    }
    change([&](CorvaleProject& p) { BlockEdits::setDeleted(p, ids, true); });
    out.toast =
        undoableToast(BlockListTexts::silencesDeleted(int(ids.size())),
                      restoringAction(m_document, undoManager(), undoManager() != nullptr,
                                      [ids](CorvaleProject& p) { BlockEdits::setDeleted(p, ids, false); }));
    return out;
}
