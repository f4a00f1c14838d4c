/*
 * Asks the language model for help with a recording. It can draft an agenda from a theme or
 * script, suggest fresh topic ideas, write short key phrases for the current topic, and judge
 * which unfinished topics the latest transcript has covered. Each public call first refuses an
 * unavailable model with TopicExtractorError unsupported, then sends one request and cleans the
 * reply. Titles and texts are trimmed, empty ones are dropped, and returned numbers are checked
 * against those that were sent. The Async variants run the same calls on the thread pool with
 * copied arguments.
 */
#include "assistants/TopicPlanner.h"

#include "assistants/AssistantText.h"
#include "assistants/TopicExtractor.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace TopicPlanner {

namespace {

using GS = GenerationSchema;

void requireModel(LanguageModel& model) {
    if (!model.isAvailable()) {
        throw TopicExtractorError::unsupported();
    }
}

QJsonObject ask(LanguageModel& model, const QString& instructions, const QString& prompt, const GS& schema) {
    LanguageModelRequest request;
    request.instructions = instructions;
    request.prompt = prompt;
    request.schema = schema;
    // Every planner request sets includeSchemaInPrompt, unlike the request in
    // TopicExtractor::process.
    request.includeSchemaInPrompt = true;
    return model.respond(request);
}

// Each kept topic gets a new id and starts not done. Titles found in known are dropped, but
// repeats within one reply are kept. A topic whose trimmed title is empty is dropped, while an
// empty note is allowed.
QList<PlannedTopic> topicsOf(const QJsonObject& reply, const QSet<QString>& known, bool suggested) {
    QList<PlannedTopic> topics;
    for (const QJsonValue& value : reply.value(QStringLiteral("topics")).toArray()) {
        const QJsonObject draft = value.toObject();
        const QString title = AssistantText::trimmed(draft.value(QStringLiteral("title")).toString());
        if (title.isEmpty() || known.contains(title)) {
            continue;
        }
        PlannedTopic topic;
        topic.id = QUuid::createUuid();
        topic.title = title;
        topic.note = AssistantText::trimmed(draft.value(QStringLiteral("note")).toString());
        topic.isDone = false;
        topic.isSuggested = suggested;
        topics.append(topic);
    }
    return topics;
}

QStringList trimmedTexts(const QJsonArray& array) {
    QStringList texts;
    for (const QJsonValue& value : array) {
        // A non-string entry reads as empty text and is dropped like a blank one.
        const QString text = AssistantText::trimmed(value.toString());
        if (!text.isEmpty()) {
            texts.append(text);
        }
    }
    return texts;
}

} // namespace

GenerationSchema planSchema() {
    const GS draft = GS::object(
        QStringLiteral("TopicDraft"),
        {GS::property(QStringLiteral("title"), QStringLiteral("トピックの短い日本語見出し(20文字以内)"),
                      GS::string()),
         GS::property(QStringLiteral("note"), QStringLiteral("話すポイントや問いかけ(1行)"), GS::string())});
    return GS::object(
        QStringLiteral("TopicPlanDraft"),
        {GS::property(QStringLiteral("topics"), QStringLiteral("収録で話すトピックのリスト(5〜10件、話す順)"),
                      GS::arrayOf(draft))});
}

GenerationSchema keyPhraseSchema() {
    return GS::object(
        QStringLiteral("KeyPhraseDraft"),
        {GS::property(
            QStringLiteral("phrases"),
            QStringLiteral("この話題を広げるための切り口・問いかけ・キーフレーズ。各15〜25文字の日本語で"
                           "5〜6個。具体的で、その場で話を続けやすいもの"),
            GS::arrayOf(GS::string()))});
}

GenerationSchema coverageSchema() {
    return GS::object(
        QStringLiteral("CoverageDraft"),
        {GS::property(
             QStringLiteral("coveredIndices"),
             QStringLiteral("すでに十分話し終えたトピックの番号。まだ途中のものは含めない。なければ空"),
             GS::arrayOf(GS::integer())),
         GS::property(QStringLiteral("newTopics"),
                      QStringLiteral("リストにない新しく出た話題の短い見出し(最大3件、なければ空)"),
                      GS::arrayOf(GS::string()))});
}

QString planInstructions() {
    return QStringLiteral("あなたはポッドキャストの構成作家です。テーマまたは台本を読み、\n"
                          "収録で話すべきトピック(アジェンダ)を5〜10件、話す順に提案してください。\n"
                          "各トピックには短い日本語の見出しと、話すポイントか問いかけを1行添えてください。");
}

QString ideaInstructions(const QString& showConcept, const QStringList& existing, int count) {
    QString text =
        QStringLiteral("あなたはポッドキャストの企画作家です。リスナーが思わず聞き入る、面白くて話が広がる"
                       "トークテーマを") +
        QString::number(count) + QStringLiteral("件提案してください。\n");
    if (!showConcept.isEmpty()) {
        text += QStringLiteral("番組のコンセプト/テーマ「") + showConcept + QStringLiteral("」に沿って。");
    } else {
        text += QStringLiteral("ジャンルは自由。日常・カルチャー・仕事・エンタメなど幅広く。");
    }
    text +=
        QStringLiteral("\n各テーマは短い日本語の見出し(20文字以内)と、なぜ盛り上がるか/どう切り込むかの一言を"
                       "添えてください。");
    if (!existing.isEmpty()) {
        QStringList bullets;
        // Only the first 30 existing titles are listed for the model, but suggestTopics filters
        // the reply against all of them.
        for (const QString& title : existing.mid(0, 30)) {
            bullets.append(QStringLiteral("・") + title);
        }
        text += QStringLiteral("\n次の話題とは重複しないでください:\n") + bullets.join(QLatin1Char('\n'));
    }
    return text;
}

QString keyPhraseInstructions() {
    return QStringLiteral(
        "あなたはラジオ番組の放送作家です。パーソナリティが話に詰まらないよう、今のトークテーマを"
        "広げる「カンペ」を作ります。\n"
        "切り口・具体的な問いかけ・あるある・対比・体験を引き出す質問などを、その場ですぐ使える"
        "短いフレーズで5〜6個。説明文ではなく、口に出せる一言で。");
}

QString coverageInstructions() {
    return QStringLiteral(
        "あなたはポッドキャスト収録のディレクターです。未消化のトピックリストと\n"
        "直近の文字起こしを比較してください。\n"
        "- すでに十分話し終えたトピックの番号を挙げる(まだ途中・一言触れただけのものは含めない)\n"
        "- リストにない新しい話題が出ていれば短い見出しで最大3件挙げる(なければ空)");
}

QList<PlannedTopic> generatePlan(const QString& from, LanguageModel& model) {
    requireModel(model);
    return topicsOf(ask(model, planInstructions(), from, planSchema()), {}, false);
}

QList<PlannedTopic> suggestTopics(const QString& showConcept, const QStringList& existing, int count,
                                  LanguageModel& model) {
    requireModel(model);
    const QString trimmedConcept = AssistantText::trimmed(showConcept);
    // An empty or blank concept still needs a prompt, so a fixed request for interesting talk
    // themes is sent.
    const QString prompt =
        trimmedConcept.isEmpty() ? QStringLiteral("面白いトークテーマを提案して") : trimmedConcept;
    // The match is exact: trimmed reply titles are compared with the existing titles as given.
    const QSet<QString> known(existing.begin(), existing.end());
    return topicsOf(ask(model, ideaInstructions(trimmedConcept, existing, count), prompt, planSchema()),
                    known, true);
}

QStringList keyPhrases(const QString& topic, const QString& context, LanguageModel& model) {
    requireModel(model);
    QString prompt = QStringLiteral("トークテーマ: ") + topic;
    const QString trimmedContext = AssistantText::trimmed(context);
    if (!trimmedContext.isEmpty()) {
        // Only the last 1500 characters of the context are sent, which keeps the most recent talk.
        // A blank context adds nothing.
        prompt += QStringLiteral("\n\n直近の会話:\n") + AssistantText::lastCharacters(trimmedContext, 1500);
    }
    const QJsonObject reply = ask(model, keyPhraseInstructions(), prompt, keyPhraseSchema());
    return trimmedTexts(reply.value(QStringLiteral("phrases")).toArray());
}

Coverage assessCoverage(const QList<UndoneTopic>& undoneTopics, const QString& transcript,
                        LanguageModel& model) {
    requireModel(model);
    QStringList lines;
    QSet<int> known;
    for (const UndoneTopic& topic : undoneTopics) {
        // The model sees the caller's own indices, not list positions, and coverage.covered
        // reports them in that same numbering.
        lines.append(QLatin1Char('[') + QString::number(topic.index) + QStringLiteral("] ") + topic.title);
        known.insert(topic.index);
    }
    const QString prompt = QStringLiteral("未消化トピック:\n") + lines.join(QLatin1Char('\n')) +
                           QStringLiteral("\n\n直近の文字起こし:\n") + transcript;
    const QJsonObject reply = ask(model, coverageInstructions(), prompt, coverageSchema());
    Coverage coverage;
    for (const QJsonValue& value : reply.value(QStringLiteral("coveredIndices")).toArray()) {
        const double number = value.toDouble();
        // The range test keeps the int conversion defined for huge values, and NaN fails it.
        // Fractions truncate, so 2.7 counts as 2 when 2 was sent. A non-number reads as 0. Numbers
        // that were not sent are dropped, and a repeated number is appended each time.
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max() &&
            known.contains(int(number))) {
            coverage.covered.append(int(number));
        }
    }
    // Blanks are removed before the cut, so up to three non-empty new topics remain.
    coverage.newTopics = trimmedTexts(reply.value(QStringLiteral("newTopics")).toArray()).mid(0, 3);
    return coverage;
}

QFuture<QList<PlannedTopic>> generatePlanAsync(const QString& from, std::shared_ptr<LanguageModel> model) {
    // Each Async variant copies its arguments into the task and shares ownership of the model
    // until the task finishes.
    return AssistantTasks::run<QList<PlannedTopic>>([from, model] { return generatePlan(from, *model); });
}

QFuture<QList<PlannedTopic>> suggestTopicsAsync(const QString& showConcept, const QStringList& existing,
                                                int count, std::shared_ptr<LanguageModel> model) {
    return AssistantTasks::run<QList<PlannedTopic>>([showConcept, existing, count, model] {
        return suggestTopics(showConcept, existing, count, *model);
    });
}

QFuture<QStringList> keyPhrasesAsync(const QString& topic, const QString& context,
                                     std::shared_ptr<LanguageModel> model) {
    return AssistantTasks::run<QStringList>(
        [topic, context, model] { return keyPhrases(topic, context, *model); });
}

QFuture<Coverage> assessCoverageAsync(const QList<UndoneTopic>& undoneTopics, const QString& transcript,
                                      std::shared_ptr<LanguageModel> model) {
    return AssistantTasks::run<Coverage>(
        [undoneTopics, transcript, model] { return assessCoverage(undoneTopics, transcript, *model); });
}

} // namespace TopicPlanner
