#pragma once

// The block list's edits applied to an open document: each one a whole-project undo step on the editing
// session's undo stack (else the window's; without either, the change is made without undo), returning what
// the screen should show: a toast, an error text for the window's alert, or a new selection.
//
// A toast's "取り消す" action of a deletion is a new undo step that puts back what was removed; the split's
// "取り消す" is the undo stack's own undo. The actions hold the document and stack weakly: pressing one after
// its window closed does nothing.
//
// Threads: main thread only.

#include "app/ToastCenter.h"
#include "document/UndoGesture.h"
#include "editor/blocks/BlockEdits.h"
#include "model/CorvaleProject.h"
#include "model/MediaTime.h"

#include <QPointer>
#include <QString>
#include <QUndoStack>
#include <QUuid>
#include <optional>

class CorvaleDocument;

struct EditOutcome {
    std::optional<ToastMessage> toast;
    std::optional<QString> error;     // a finished Japanese sentence for the window's alert
    std::optional<QUuid> selectBlock; // the block the list selects afterwards
};

class BlockListEditor {
public:
    BlockListEditor(CorvaleDocument* document, QUndoStack* sessionUndo, QUndoStack* windowUndo = nullptr);

    // The stack every edit registers with: the session's, else the window's, else none.
    QUndoStack* undoManager() const;

    EditOutcome toggleDelete(const TranscriptBlock& block);
    EditOutcome trim(const TranscriptBlock& block, std::optional<SourceTime> start,
                     std::optional<SourceTime> end);
    EditOutcome deleteMarker(const Marker& marker);
    // commit false: a live change while a control moves, written without undo; the commit that ends the
    // gesture makes the whole gesture one undo step (UndoGesture). A commit without live changes before it
    // is one ordinary undo step.
    EditOutcome setChannelGains(const TranscriptBlock& block, const std::optional<QList<double>>& gains,
                                bool commit);
    EditOutcome setBlockText(const TranscriptBlock& block, const QString& text);
    EditOutcome setBlockFocus(const TranscriptBlock& block, const std::optional<QUuid>& regionID);
    EditOutcome setGroupDeleted(const BlockGroup& group, bool deleted);
    EditOutcome ungroup(const BlockGroup& group);

    EditOutcome split(const TranscriptBlock& block, SourceTime at);
    // Converts the preset's file and inserts it as a sound block after `after`. Nothing happens without a
    // primary recording.
    EditOutcome insertSound(const QString& presetName, const QString& presetFilePath,
                            const TranscriptBlock& after, const std::optional<QString>& primaryAudioPath);
    EditOutcome deleteAllSilences();

private:
    void change(const std::function<void(CorvaleProject&)>& edit);

    QPointer<CorvaleDocument> m_document;
    QPointer<QUndoStack> m_sessionUndo;
    QPointer<QUndoStack> m_windowUndo;
    UndoGesture m_gainGesture;
};

// The texts of the list's toasts.
namespace BlockListTexts {
inline const QString undoAction = QStringLiteral("取り消す");
inline const QString blockDeleted = QStringLiteral("ブロックを削除しました");
inline const QString blockRestored = QStringLiteral("ブロックを復元しました");
inline const QString markerDeleted = QStringLiteral("マーカーを削除しました");
inline const QString blockSplit = QStringLiteral("ブロックを分割しました");
QString topicDeleted(const QString& title);    // "トピック「…」を削除しました"
QString silencesDeleted(int count);            // "無音ブロックを…件削除しました"
QString soundInserted(const QString& name);    // "「…」を挿入しました"
QString soundInsertFailed(const QString& why); // "サウンド挿入に失敗: …"
} // namespace BlockListTexts
