/*
 * Holds the built-in release-note table and decides which notes the what's-new sheet shows, by
 * comparing the running build with the build stored as seen. currentBuild turns the build constant
 * into text and reads it back with the strict parseBuildNumber. pending filters entries() to the
 * range between the seen and current builds, keeping the table's newest-first order. markSeen
 * writes the current build under seenBuildKey, so a later pending call on the same build returns
 * nothing.
 */
#include "guidance/WhatsNew.h"

#include "platform/BuildInfo.h"
#include "platform/Preferences.h"

#include <limits>

namespace WhatsNew {

// Each entry holds a build, a title, items of icon symbol and text, and a resetsOrientation flag,
// which is set for builds 68 to 72. Builds without a row, such as 50, contribute no note. For
// example, seen 48 and current 51 give the notes for 51 and 49.
const QList<WhatsNewEntry>& entries() {
    // Made once, on first use (a function-local static is initialised once even under concurrent first use).
    static const QList<WhatsNewEntry> table{
        {72,
         QStringLiteral("収録開始ボタンを画面中央に"),
         {{QStringLiteral("record.circle"),
           QStringLiteral("収録開始ボタンを画面の中央に大きく配置しました(停止は収録中に上部へ)"
                          "。ガイドも中央ボタンを指すよう更新")}},
         true},
        {71,
         QStringLiteral("使い方ガイドのスポットライトを精密化"),
         {{QStringLiteral("scope"),
           QStringLiteral("削除はゴミ箱、微調整は波形の両端(◀ "
                          "▶)、文字起こし等はツールボタン、とピンポイントで指すようにしました")}},
         true},
        {70,
         QStringLiteral("使い方ガイドに「編集の醍醐味」を追加"),
         {{QStringLiteral("trash"),
           QStringLiteral("ツアーで「ブロックの削除」を実際に体験(文章を消す感覚でカット・取り消し可)")},
          {QStringLiteral("arrow.left.and.right.square"),
           QStringLiteral("「話し始め・終わりの微調整(トリム)」も手を動かして試せるようになりました")}},
         true},
        {69,
         QStringLiteral("使い方ガイドの改善"),
         {{QStringLiteral("scope"), QStringLiteral("コーチマークのスポットライトと枠線のズレを修正しました")},
          {QStringLiteral("text.quote"),
           QStringLiteral(
               "収録ガイドに読み上げ台本を追加。実際に録って文字起こし・トピック抽出まで一気に試せます")},
          {QStringLiteral("sparkles"), QStringLiteral("収録前の準備モーダルもガイド対象になりました")}},
         true},
        {68,
         QStringLiteral("使い方ガイド(オリエンテーション)"),
         {{QStringLiteral("hand.point.up.left"),
           QStringLiteral(
               "収録・編集それぞれで、押すボタンの順番を実際の画面で案内するガイドを追加しました")},
          {QStringLiteral("gearshape"), QStringLiteral("初回と、操作の流れが変わる更新のあとに表示。「今後表"
                                                       "示しない」も選べ、ホームからいつでも見直せます")}},
         true},
        {67,
         QStringLiteral("準備ウィザードの小改善"),
         {{QStringLiteral("sidebar.right"), QStringLiteral("ウィザードで話題を生成すると、裏でトピックパネル"
                                                           "が開くようになりました(閉じてすぐ見えます)")}},
         false},
        {66,
         QStringLiteral("収録スタートの準備ウィザード"),
         {{QStringLiteral("mic.badge.plus"),
           QStringLiteral("新規収録に入ると、テーマ・動画の有無・マイク/"
                          "オーディオ機器をやさしく確認するウィザードが出ます")},
          {QStringLiteral("sparkles"),
           QStringLiteral("その場でテーマから話のタネ(トピック)も用意できます。スキップも自由です")}},
         false},
        {65,
         QStringLiteral("トピックプランナーが「話題の相棒」に"),
         {{QStringLiteral("lightbulb"),
           QStringLiteral(
               "「面白い話題を提案」で、台本が無くても番組テーマに沿った話のタネをAIが提案します")},
          {QStringLiteral("quote.bubble"),
           QStringLiteral("各トピックの電球ボタンで、話を広げるキーフレーズ(カンペ)"
                          "をその場生成。収録中は直近の会話も踏まえます")}},
         false},
        {64,
         QStringLiteral("書き出しの画質・容量を設定できるように"),
         {{QStringLiteral("slider.horizontal.3"),
           QStringLiteral(
               "動画書き出しに 解像度(720p/1080p/4K)・画質・音声品質・コーデック(H.264/HEVC)を追加")},
          {QStringLiteral("internaldrive"), QStringLiteral("推定ファイルサイズを表示。10分で1GB超だった書き出"
                                                           "しを大幅に軽量化できます(既定 1080p で約1/3)")}},
         false},
        {63,
         QStringLiteral("動画書き出しに進捗表示"),
         {{QStringLiteral("percent"),
           QStringLiteral(
               "動画・ショートの書き出しに進捗(%)を表示するようにしました。どこまで進んだか分かります")}},
         false},
        {62,
         QStringLiteral("実映像の縦型ショート"),
         {{QStringLiteral("video.badge.checkmark"),
           QStringLiteral("ショート切り出しで、収録した映像そのものを 9:16 "
                          "で書き出せるように(フォーカス枠・カメラ切替・テロップも反映)")},
          {QStringLiteral("rectangle.portrait.on.rectangle.portrait"),
           QStringLiteral("動画のある番組は「動画 9:16 / オーディオグラム」を選べます")}},
         false},
        {61,
         QStringLiteral("ショート書き出しの安定化＋字幕書き出し"),
         {{QStringLiteral("checkmark.seal"),
           QStringLiteral("ショート動画の書き出しが止まる不具合を根本から修正(進捗%も表示)")},
          {QStringLiteral("captions.bubble"),
           QStringLiteral("字幕ファイル(SRT)の書き出しを追加。YouTube・各配信にそのまま使えます")},
          {QStringLiteral("scissors"),
           QStringLiteral("フィラー削除をより自然に(相槌の「はい」「うん」などは消さないように)")},
          {QStringLiteral("face.smiling"),
           QStringLiteral("顔の自動追従が、大きな移動やカットでも見失わず追いつくように")}},
         false},
        {60,
         QStringLiteral("ショート書き出しの修正"),
         {{QStringLiteral("checkmark.circle"),
           QStringLiteral("ショート動画の書き出しが終わらない問題を修正しました")}},
         false},
        {59,
         QStringLiteral("編集の時短＆SNS拡散ツール"),
         {{QStringLiteral("scissors"),
           QStringLiteral("「フィラー削除・間を詰める」で「えー」「あの」や長い無音を一括カット")},
          {QStringLiteral("waveform.badge.magnifyingglass"),
           QStringLiteral("書き出しの音量を −16 LUFS に標準化(配信プラットフォーム標準)")},
          {QStringLiteral("doc.text"),
           QStringLiteral("ショーノート(タイトル案・概要・チャプター)を自動生成")},
          {QStringLiteral("rectangle.portrait.on.rectangle.portrait"),
           QStringLiteral("盛り上がりを検出して 9:16 の縦型ショート(字幕付きオーディオグラム)を切り出し")}},
         false},
        {58,
         QStringLiteral("人物枠が顔を自動追従"),
         {{QStringLiteral("face.dashed"), QStringLiteral("人物枠の「顔を自動追従」で、動画を解析して枠が顔の"
                                                         "動きを追いかけます(プレビュー・書き出し両対応)")}},
         false},
        {57,
         QStringLiteral("テロップ表示の改善"),
         {{QStringLiteral("text.bubble"),
           QStringLiteral(
               "無音の場面で「ここに字幕が入ります」が出ないようにしました(文字の無い位置は非表示)")}},
         false},
        {56,
         QStringLiteral("人物枠の設定を見やすく"),
         {{QStringLiteral("person.wave.2"),
           QStringLiteral(
               "「反応する話者」の割り当てを分かりやすくしました。話者は文字起こしの話者分けから選べます")}},
         false},
        {55,
         QStringLiteral("人物フォーカスでカメラも切替"),
         {{QStringLiteral("video.badge.checkmark"),
           QStringLiteral(
               "人物枠にカメラを割り当てると、話者に合わせて映像そのものが切り替わります(仮想スイッチング)")},
          {QStringLiteral("aspectratio"),
           QStringLiteral("人物枠は 16:9 / 9:16 の形に固定され、書き出しにきれいに収まります")}},
         false},
        {54,
         QStringLiteral("トップ画面を改善"),
         {{QStringLiteral("plus.circle.fill"),
           QStringLiteral("新規収録・取り込みを右下の + ボタンに集約。番組/収録どちらのタブからも使えます")},
          {QStringLiteral("rectangle.compress.vertical"),
           QStringLiteral("iPhone で番組一覧がはみ出す問題を修正")}},
         false},
        {53,
         QStringLiteral("お知らせ機能"),
         {{QStringLiteral("bell.badge.fill"),
           QStringLiteral("アップデートの新機能を、この画面でお知らせするようになりました")}},
         false},
        {52,
         QStringLiteral("人物枠の修正"),
         {{QStringLiteral("person.crop.rectangle"),
           QStringLiteral("書き出しサイズ(16:9 / 9:16 / "
                          "1:1)を変えると人物枠がズレる問題を修正。枠は映像に張り付きます")}},
         false},
        {51,
         QStringLiteral("iPhone の編集画面を刷新"),
         {{QStringLiteral("iphone"),
           QStringLiteral("ブロック編集の動画プレビューを大きく、全体波形はスリムなシークバーに")}},
         false},
        {49,
         QStringLiteral("字幕の動きがもっと豊かに"),
         {{QStringLiteral("music.mic"),
           QStringLiteral("カラオケ字幕が 1 文字ずつなめらかに流れるようになりました")},
          {QStringLiteral("wand.and.stars"),
           QStringLiteral("キネティック登場・表示中のゆれ・強調ワードの動き(パルス/バウンス)を追加")}},
         false},
        {46,
         QStringLiteral("字幕アニメを大幅拡充"),
         {{QStringLiteral("textformat"),
           QStringLiteral("1 文字ずつの登場・帯のアニメ・帯と文字の時差・画像素材の帯に対応")}},
         false},
    };
    // The static lives for the whole program, so callers may keep the returned reference.
    return table;
}

// Strict reader. Whitespace, separators, a second sign or non-ASCII digits all give 0, as does any
// value outside 64 bits.
qint64 parseBuildNumber(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    // Empty text, or a lone sign, gives 0.
    if (i == text.size()) {
        return 0;
    }
    // Accumulate as a negative number so that the lowest 64-bit value still fits.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return 0;
        }
        const int digit = c - u'0';
        // Refuses the digit when value * 10 - digit would fall below the minimum. The overflow
        // check happens before the multiplication, so the arithmetic never leaves qint64.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10) {
            return 0;
        }
        // Example: "-42" goes 0 → -4 → -42, and is returned as is because it is negative.
        value = value * 10 - digit;
    }
    // "9223372036854775808" accumulates exactly to the minimum. With a leading '-' that value is
    // returned; without one it has no positive counterpart, so the result is 0.
    if (!negative) {
        if (value == std::numeric_limits<qint64>::min()) {
            return 0;
        }
        return -value;
    }
    // Also reached by "-0", which gives 0.
    return value;
}

// Formats BuildInfo::buildNumber with QString::number and reads it back, so the result follows
// parseBuildNumber's rules.
qint64 currentBuild() {
    return parseBuildNumber(QString::number(BuildInfo::buildNumber));
}

// Examples with the table above: current 72 and seen 69 give 72, 71, 70. Current 72 and seen 0
// give only 72. Current 73 and seen 0 give nothing, since no row has build 73. A negative seen is
// not a first run, so it takes every note up to current.
QList<WhatsNewEntry> pending(qint64 current, qint64 seen) {
    QList<WhatsNewEntry> out;
    // Covers an unreadable build (0), and a seen build equal to or newer than the running one,
    // which happens after a downgrade.
    if (current < 1 || seen >= current) {
        return out;
    }
    for (const WhatsNewEntry& e : entries()) {
        if (seen == 0 ? e.build == current : (e.build > seen && e.build <= current)) {
            out.append(e);
        }
    }
    return out;
}

// An absent preference reads as 0, which pending treats as a first run.
QList<WhatsNewEntry> pending(const Preferences& preferences) {
    return pending(currentBuild(), preferences.integerValue(seenBuildKey).value_or(0));
}

void markSeen(Preferences& preferences) {
    // Stores the value even when it is 0, which pending then treats as a first run again.
    preferences.setInteger(seenBuildKey, currentBuild());
}

} // namespace WhatsNew
