/*
 * Proposes short clips from a block list and builds a short's block list. candidates() walks the
 * kept speech blocks in programme order and cuts them greedily into runs without overlap. It
 * scores each run and keeps the best maximumCandidates, returned in programme order. shortBlocks()
 * marks as deleted everything outside a chosen candidate.
 */
#include "video/export/ShortsFinder.h"

#include "model/EditedTimeline.h"
#include "model/TranscriptText.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace ShortsFinder {

namespace {

// A block whose end is before its start counts as length 0, so it cannot shorten a run.
double lengthOf(const TranscriptBlock& b) {
    return std::max(0.0, b.end - b.start);
}

// Points into the caller's blocks list, so entries are valid only while that list is unchanged.
struct Entry {
    const TranscriptBlock* block;
    double start;
};

} // namespace

QList<ShortCandidate> candidates(const QList<TranscriptBlock>& blocks, const QList<BlockGroup>& groups,
                                 const QStringList& emphasisWords, double minSec, double maxSec,
                                 double targetSec) {
    // Candidates are placed on the listed timeline: every block that is not deleted moves the cursor.
    QList<Entry> entries;
    const EditedTimeline listed = EditedTimeline::listing(blocks);
    for (const EditedTimeline::Span& span : listed.spans()) {
        const TranscriptBlock& b = blocks[span.blockIndex];
        if (b.kind == BlockKind::speech && !b.text.trimmed().isEmpty())
            entries.append({&b, span.programStart.seconds()});
    }
    if (entries.isEmpty())
        return {};
    // Only a group's first block opens a topic; groups without blocks are skipped.
    QSet<QUuid> topicStarts;
    for (const BlockGroup& g : groups)
        if (!g.blockIDs.isEmpty())
            topicStarts.insert(g.blockIDs.first());
    // Lower-cased once, so each match is a case-insensitive substring test; empty words are
    // dropped because every text contains them.
    QStringList words;
    for (const QString& w : emphasisWords)
        if (!w.isEmpty())
            words.append(w.toLower());

    QList<ShortCandidate> found;
    const qsizetype n = entries.size();
    qsizetype i = 0;
    // Each run starts at entries[i] and takes blocks until it reaches minSec, then adds more while
    // the total stays at or under maxSec. A first block longer than maxSec still forms a run of
    // one. With lengths 8, 9, 7, 30, 10 and the defaults, the sum reaches 24 at the third block,
    // 54 after adding 30, and stops before 64; the lone 10 left at the end never reaches 20.
    while (i < n) {
        double sum = 0;
        qsizetype j = i;
        sum += lengthOf(*entries[j].block);
        while (sum < minSec) {
            if (++j >= n)
                break;
            sum += lengthOf(*entries[j].block);
        }
        // Running out of blocks before minSec drops the trailing blocks rather than making a short
        // candidate.
        if (j >= n)
            break;
        while (j + 1 < n && sum + lengthOf(*entries[j + 1].block) <= maxSec)
            sum += lengthOf(*entries[++j].block);

        ShortCandidate c;
        c.id = QUuid::createUuid();
        c.outputStart = entries[i].start;
        c.duration = sum;
        QString text;
        int hits = 0;
        for (qsizetype k = i; k <= j; ++k) {
            const TranscriptBlock& b = *entries[k].block;
            c.blockIDs.append(b.id);
            TranscriptText::append(text, b.text);
            const QString lower = b.text.toLower();
            for (const QString& w : words)
                hits += lower.contains(w) ? 1 : 0;
        }
        // The closeness term lies in [0, 1]: for 54 s against a target of 40, m = 14/40 = 0.35,
        // which adds 0.65.
        const double m = std::min(std::abs(sum - targetSec) / targetSec, 1.0);
        // Hits count once per word and block that contains it, and each hit weighs 2, so emphasis
        // outweighs length and topic starts.
        const double topicBonus = topicStarts.contains(entries[i].block->id) ? 1.5 : 0;
        c.score = (1 - m) + (2.0 * hits + topicBonus);
        c.title = TranscriptText::leading(text, 18);
        // Only the first group holding the run's first block is checked; if its title is empty,
        // the text title stays.
        for (const BlockGroup& g : groups)
            if (g.blockIDs.contains(entries[i].block->id)) {
                if (!g.title.isEmpty())
                    c.title = g.title;
                break;
            }
        c.previewText = TranscriptText::leading(text, 70);
        found.append(c);
        i = j + 1;
    }
    // Both sorts are stable, so equal scores keep programme order when the list is cut. The second
    // sort then restores programme order among the kept ones.
    std::stable_sort(found.begin(), found.end(),
                     [](const ShortCandidate& a, const ShortCandidate& b) { return a.score > b.score; });
    if (found.size() > maximumCandidates)
        found.resize(maximumCandidates);
    std::stable_sort(found.begin(), found.end(), [](const ShortCandidate& a, const ShortCandidate& b) {
        return a.outputStart < b.outputStart;
    });
    return found;
}

QList<TranscriptBlock> shortBlocks(const QList<TranscriptBlock>& blocks, const ShortCandidate& candidate) {
    const QSet<QUuid> listed(candidate.blockIDs.begin(), candidate.blockIDs.end());
    // The first and last indices in the full list bound the sound blocks that are kept; if no ID
    // matches, both stay -1 and every sound block is deleted.
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (listed.contains(blocks[i].id)) {
            if (first < 0)
                first = i;
            last = i;
        }
    QList<TranscriptBlock> out = blocks;
    for (qsizetype i = 0; i < out.size(); ++i) {
        TranscriptBlock& b = out[i];
        // Sound blocks inside the range keep their own deleted flag; this code only ever sets the
        // flag, never clears it.
        if (b.kind == BlockKind::sound) {
            if (i < first || i > last)
                b.isDeleted = true;
        } else if (!listed.contains(b.id)) {
            b.isDeleted = true;
        }
    }
    return out;
}

} // namespace ShortsFinder
