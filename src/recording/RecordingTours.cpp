/*
 * Builds the fixed content of the guided tours and the camera rotation choices: the test script,
 * the four steps of the recording screen's tour, the four steps of the start wizard's tour, and
 * the list, labels and degree values of CameraRotation. Each step is aggregate-initialized in
 * TourStep's field order (id, title, body, waitsForAction, script, target, hint). No step sets
 * target, so each step's anchor() is its own id.
 */
#include "recording/RecordingCameras.h"
#include "recording/RecordingServices.h"

namespace RecordingTours {

QString testScript() {
    // Five paragraphs joined with a blank line between each pair, so the text has four "\n\n"
    // separators and no trailing one.
    return QStringList{
        QStringLiteral("こんにちは、Zephil Studio のテスト収録です。今日は3つ話します。"),
        QStringLiteral("まず自己紹介から。声で発信するのが好きで、このアプリで番組づくりを始めてみました。"),
        QStringLiteral(
            "次に最近ハマっていること。朝の散歩です。近所の公園を30分ほど歩くと頭がすっきりして、その日"
            "のアイデアが浮かびやすくなります。"),
        QStringLiteral(
            "最後にこれからの目標。ポッドキャストを毎週続けることです。少しずつ自分の言葉で自然に話せる"
            "ようになりたいです。"),
        QStringLiteral("では、ここまで。最後まで聞いてくれてありがとうございました。"),
    }
        .join(QStringLiteral("\n\n"));
}

// Only recordStart and recordStop wait for an action; every step from recordStart on carries the
// same script text, and the mic step carries none.
QList<TourStep> recordingSteps() {
    // Built once here and shared by the three steps that show it.
    const QString script = testScript();
    return {
        {QStringLiteral("mic"), QStringLiteral("① まずマイクを確認"),
         QStringLiteral(
             "接続中のマイク/入力がここに出ます。認識されていれば準備OK。収録中はレベルも確認できます。"),
         false, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("recordStart"), QStringLiteral("② 収録をはじめる"),
         QStringLiteral(
             "画面中央の大きな録音ボタンで録音スタート。押したら、下の台本を声に出して読んでみてください。"),
         true, script, std::nullopt, std::nullopt},
        {QStringLiteral("cue"), QStringLiteral("③ 読みながら…目印も打てます"),
         QStringLiteral(
             "台本を読み進めましょう。話題の切れ目で「クラップ」を押すと頭出しの目印になります(任意)。"),
         false, script, std::nullopt, std::nullopt},
        {QStringLiteral("recordStop"), QStringLiteral("④ 読み終えたら停止"),
         QStringLiteral("台本を読み終えたら、上の停止ボタンで停止。自動で編集画面に切り替わり、いま録った音声"
                        "を使います。"),
         true, script, std::nullopt, std::nullopt},
    };
}

// Unlike the recording tour, no wizard step waits for an action or carries a script.
QList<TourStep> wizardSteps() {
    return {
        {QStringLiteral("wizardTheme"), QStringLiteral("まず今日のテーマ"),
         QStringLiteral(
             "何を話すかをここに。空でもOKですが、書くと「AIで話のタネ」も使えます。今日はテスト収録なので空"
             "のままでも大丈夫です。"),
         false, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("wizardVideo"), QStringLiteral("動画も撮る?"),
         QStringLiteral("音声だけ/ビデオも撮る をここで選べます。まずは「音声のみ」で試すのがおすすめです。"),
         false, std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("wizardAudio"), QStringLiteral("マイクの確認"),
         QStringLiteral("接続中のマイク/オーディオ機器がここに出ます。認識されていれば準備OKです。"), false,
         std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("wizardStart"), QStringLiteral("準備できたら"),
         QStringLiteral("右上の「これではじめる」を押すと収録画面へ進みます。続けて収録の手順を案内します。"),
         false, std::nullopt, std::nullopt, std::nullopt},
    };
}

} // namespace RecordingTours

namespace CameraRotations {

// Lists automatic first, then the fixed angles in increasing order.
QList<CameraRotation> allCases() {
    return {CameraRotation::automatic, CameraRotation::deg0, CameraRotation::deg90, CameraRotation::deg180,
            CameraRotation::deg270};
}

QString title(CameraRotation rotation) {
    switch (rotation) {
    case CameraRotation::automatic:
        return QStringLiteral("自動(持ち方に追従)");
    case CameraRotation::deg0:
        return QStringLiteral("横(0°)");
    case CameraRotation::deg90:
        return QStringLiteral("縦(90°)");
    case CameraRotation::deg180:
        return QStringLiteral("横・反転(180°)");
    case CameraRotation::deg270:
        return QStringLiteral("縦・反転(270°)");
    }
    // Reached only for a value outside the five enumerators, such as a cast integer, and then
    // gives an empty title.
    return {};
}

// automatic yields 0 just as deg0 does, so the two cannot be told apart from this value alone.
int degrees(CameraRotation rotation) {
    switch (rotation) {
    case CameraRotation::deg90:
        return 90;
    case CameraRotation::deg180:
        return 180;
    case CameraRotation::deg270:
        return 270;
    case CameraRotation::automatic:
    case CameraRotation::deg0:
        break;
    }
    return 0;
}

} // namespace CameraRotations
