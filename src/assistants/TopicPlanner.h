#pragma once

// Drafts of the topic planner with the language model: a plan from a theme or script, talk-theme ideas,
// key phrases for one topic, and the coverage check of undone topics against what was just said.
//
// Each operation tests the model first (TopicExtractorError::unsupported when it cannot be used, before
// anything is built), sends one request with fixed Japanese instructions and one prompt, and turns the
// structured reply into plain values: trimmed, empty entries dropped, and only what each operation states
// enforced (the counts named in the instructions are requests to the model). The blocking forms belong on
// worker threads; the QFuture forms run there. Failures of the model pass through unchanged.

#include "model/PlannedTopic.h"
#include "platform/LanguageModel.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

namespace TopicPlanner {

struct UndoneTopic {
    int index = 0;
    QString title;
    bool operator==(const UndoneTopic&) const = default;
};

struct Coverage {
    QList<int> covered;
    QStringList newTopics;
    bool operator==(const Coverage&) const = default;
};

// The records and instructions (for tests and for whoever wants to look).
GenerationSchema planSchema();      // TopicPlanDraft
GenerationSchema keyPhraseSchema(); // KeyPhraseDraft
GenerationSchema coverageSchema();  // CoverageDraft
QString planInstructions();
QString ideaInstructions(const QString& showConcept, const QStringList& existing, int count);
QString keyPhraseInstructions();
QString coverageInstructions();

// Blocking forms.
QList<PlannedTopic> generatePlan(const QString& from, LanguageModel& model);
QList<PlannedTopic> suggestTopics(const QString& showConcept, const QStringList& existing, int count,
                                  LanguageModel& model);
QStringList keyPhrases(const QString& topic, const QString& context, LanguageModel& model);
Coverage assessCoverage(const QList<UndoneTopic>& undoneTopics, const QString& transcript,
                        LanguageModel& model);

// The same on the thread pool.
QFuture<QList<PlannedTopic>> generatePlanAsync(const QString& from, std::shared_ptr<LanguageModel> model);
QFuture<QList<PlannedTopic>> suggestTopicsAsync(const QString& showConcept, const QStringList& existing,
                                                int count, std::shared_ptr<LanguageModel> model);
QFuture<QStringList> keyPhrasesAsync(const QString& topic, const QString& context,
                                     std::shared_ptr<LanguageModel> model);
QFuture<Coverage> assessCoverageAsync(const QList<UndoneTopic>& undoneTopics, const QString& transcript,
                                      std::shared_ptr<LanguageModel> model);

} // namespace TopicPlanner
