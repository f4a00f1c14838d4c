/*
 * Runs the editing screen's five-step tour on its own CoachTourController and moves it on from
 * editor changes. startIfNeeded() hands steps() to the controller with a finish callback that
 * stores the end through OrientationManager. Each of the three change handlers names one step and
 * advances only while that step is showing and waits for its action. observe() makes those calls
 * itself by comparing a Watched snapshot with the one kept in m_last.
 */
#include "guidance/EditingTour.h"

#include "guidance/OrientationManager.h"
#include "model/CorvaleProject.h"

namespace TourSteps {
// Steps whose wait flag is false, such as "topic" and "export", are never advanced here, so an
// edit made while they show leaves them in place.
bool advanceIfWaiting(CoachTourController& controller, const QString& stepId) {
    const std::optional<TourStep> step = controller.current();
    if (!controller.isActive() || !step || step->id != stepId || !step->waitsForAction) {
        return false;
    }
    controller.advance();
    return true;
}
} // namespace TourSteps

EditingTour::EditingTour(Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences) {}

QList<TourStep> EditingTour::steps() {
    const QString tap = QStringLiteral("tap");
    // Only the first three steps carry true, and their ids are the ones blocksAppeared,
    // deletedCountChanged and boundariesChanged pass to advanceIfWaiting.
    return {
        {QStringLiteral("transcribe"), QStringLiteral("⑤ まず文字起こし"),
         QStringLiteral("この「ツール」ボタン "
                        "→「文字起こし」で、いま録った音声が文字ブロックに変わります。押してみてください。"),
         true, std::nullopt, QStringLiteral("tools"), tap},
        {QStringLiteral("delete"), QStringLiteral("⑥ いらない所を消す(醍醐味①)"),
         QStringLiteral("この🗑ゴミ箱アイコンをタップすると、"
                        "言い間違いや不要なくだりをカット。"
                        "文章を消す感覚で音声が編集できます。"
                        "しかも取り消せます。ひとつ消してみてください。"),
         true, std::nullopt, QStringLiteral("blockTrash"), tap},
        {QStringLiteral("trim"), QStringLiteral("⑦ 話し始め・終わりを微調整(醍醐味②)"),
         QStringLiteral(
             "この波形の左右の端(◀ ▶)をドラッグすると、話し始め/話し終わりのタイミングを詰められます。"
             "頭の「えー」や余分な間、語尾の伸びを削って歯切れよく。試してみてください。"),
         true, std::nullopt, QStringLiteral("blockTrim"), QStringLiteral("trim")},
        {QStringLiteral("topic"), QStringLiteral("⑧ トピック抽出・仕上げ"),
         QStringLiteral(
             "「ツール」→「トピック抽出」で、さっきの3つの話題(自己紹介/散歩/目標)が自動で章立てされます。"
             "デザイン・テロップもここから。"),
         false, std::nullopt, QStringLiteral("tools"), tap},
        {QStringLiteral("export"), QStringLiteral("⑨ 書き出して完成"),
         QStringLiteral("「ツール」→「書き出し」で音声/動画に。ホスティング公開や共有もここからできます。"),
         false, std::nullopt, QStringLiteral("tools"), tap},
    };
}

bool EditingTour::startIfNeeded(bool isRecordingMode) {
    if (m_controller.isActive() || isRecordingMode || !OrientationManager::shouldPlayEditing(m_preferences)) {
        return false;
    }
    // A suppressed end silences every guide; any other end marks the editing tour completed at
    // max(current build, baseline).
    m_controller.start(steps(), [this](bool suppressed) {
        OrientationManager::recordEditingTourEnd(m_preferences, suppressed);
    });
    // Another tour still running keeps this one for a later start.
    return m_controller.isActive();
}

void EditingTour::blocksAppeared() {
    TourSteps::advanceIfWaiting(m_controller, QStringLiteral("transcribe"));
}

void EditingTour::deletedCountChanged(int oldCount, int newCount) {
    // Only a rise counts: undoing a deletion lowers the count and leaves the "delete" step
    // waiting.
    if (newCount > oldCount) {
        TourSteps::advanceIfWaiting(m_controller, QStringLiteral("delete"));
    }
}

void EditingTour::boundariesChanged() {
    TourSteps::advanceIfWaiting(m_controller, QStringLiteral("trim"));
}

EditingTour::Watched EditingTour::watched(const CorvaleProject& project) {
    Watched w;
    w.noBlocks = project.blocks.isEmpty();
    for (const TranscriptBlock& b : project.blocks) {
        w.deletedCount += b.isDeleted ? 1 : 0;
        // Example: blocks spanning 1–2 and 3–4 give 1×7 + 2×13 + 3×7 + 4×13 = 106.
        w.boundarySignature += b.start * 7 + b.end * 13;
    }
    return w;
}

void EditingTour::observe(const CorvaleProject& project) {
    const Watched now = watched(project);
    // std::exchange stores the new snapshot and returns the previous one, so each call compares
    // with the call just before it.
    const std::optional<Watched> before = std::exchange(m_last, now);
    if (!before) {
        return;
    }
    if (before->noBlocks && !now.noBlocks) {
        blocksAppeared();
    }
    if (now.deletedCount != before->deletedCount) {
        deletedCountChanged(before->deletedCount, now.deletedCount);
    }
    if (now.boundarySignature != before->boundarySignature) {
        boundariesChanged();
    }
}
