#include "editor/blocks/BlockEdits.h"

#include "editor/blocks/TextUnits.h"
#include "model/TranscriptText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace BlockEdits {

namespace {

// Spaces and tabs off both ends; line breaks stay.
QString trimSpacesAndTabs(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text[from])) {
        ++from;
    }
    while (to > from && blank(text[to - 1])) {
        --to;
    }
    return text.mid(from, to - from);
}

// The words' texts one after another, one space between words of a spaced script that have none.
QString joinedWords(const QList<WordTimestamp>& words) {
    QString text;
    for (const WordTimestamp& word : words) {
        TranscriptText::append(text, word.text);
    }
    return trimSpacesAndTabs(text);
}

bool isBlank(QStringView cluster) {
    return !cluster.isEmpty() && cluster.front().isSpace();
}

// A division after `k` characters that would cut a spaced-script word in two moves to the nearest space
// (the earlier one on a tie) as long as both halves keep a character; a text without such a space keeps k.
long long wordBoundaryNear(QStringView text, const std::vector<qsizetype>& bounds, long long k) {
    const long long n = static_cast<long long>(bounds.size()) - 1;
    auto cluster = [&](long long i) {
        return text.sliced(bounds[size_t(i)], bounds[size_t(i + 1)] - bounds[size_t(i)]);
    };
    if (k <= 0 || k >= n || !TranscriptText::insideWord(cluster(k - 1), cluster(k))) {
        return k;
    }
    for (long long d = 1; d < n; ++d) {
        for (const long long at : {k - d, k + d}) {
            // A space at cluster `at`: dividing before it leaves the first half's words whole.
            if (at >= 1 && at < n && isBlank(cluster(at)) && !isBlank(cluster(at - 1))) {
                return at;
            }
        }
    }
    return k;
}

// Spaces and tabs at the division leave both halves ("sonics " + "full" becomes "sonics" and "full"), unless
// one half would be left with nothing but them.
void trimAtDivision(QString& first, QString& second) {
    const QString head = trimSpacesAndTabs(first);
    const QString tail = trimSpacesAndTabs(second);
    if (head.isEmpty() || tail.isEmpty()) {
        return;
    }
    first.truncate(first.lastIndexOf(head.back()) + 1);
    second.remove(0, second.indexOf(tail.front()));
}

TranscriptBlock* findBlock(CorvaleProject& project, const QUuid& id) {
    for (TranscriptBlock& block : project.blocks) {
        if (block.id == id) {
            return &block;
        }
    }
    return nullptr;
}

} // namespace

std::variant<SplitHalves, QString> splitHalves(const TranscriptBlock& block, SourceTime at,
                                               SplitRules rules) {
    const double t = at.seconds();
    if (rules == SplitRules::blockList &&
        (std::isnan(t) || t <= block.start + rangeMargin || t >= block.end - rangeMargin)) {
        return splitOutOfRangeText;
    }
    if (std::isnan(t)) {
        return splitTooCloseText;
    }

    double cut = t;
    QString firstText;
    QString secondText;
    QList<WordTimestamp> firstWords;
    QList<WordTimestamp> secondWords;

    qsizetype k = -1;
    for (qsizetype i = 0; i < block.words.size(); ++i) {
        if (block.words[i].start >= t) {
            k = i;
            break;
        }
    }
    if (k > 0) {
        cut = block.words[k].start;
        firstWords = block.words.mid(0, k);
        secondWords = block.words.mid(k);
        firstText = joinedWords(firstWords);
        secondText = joinedWords(secondWords);
    } else {
        const std::vector<qsizetype> bounds = TextUnits::graphemeBoundaries(block.text);
        const long long n = static_cast<long long>(bounds.size()) - 1;
        long long chars = 0;
        if (n > 0) {
            double length = block.end - block.start;
            long long upper = n - 1;
            if (rules == SplitRules::playhead) {
                length = std::max(length, 0.001);
                upper = std::max<long long>(n, 2) - 1;
            } else {
                length = std::max(length, 0.0);
            }
            const double share = length > 0 ? (t - block.start) / length * double(n) : 0.0;
            chars = std::isfinite(share) ? static_cast<long long>(std::clamp(share, -1e15, 1e15)) : 0;
            chars = std::max<long long>(chars, 1);
            chars = std::min(chars, upper);
            chars = std::clamp<long long>(chars, 0, n); // a text shorter than the bound keeps all of it
        }
        chars = wordBoundaryNear(block.text, bounds, chars);
        // A block with no text divides nothing: both halves keep an empty text.
        const qsizetype offset = bounds.at(size_t(chars));
        firstText = block.text.left(offset);
        secondText = block.text.mid(offset);
        trimAtDivision(firstText, secondText);
    }

    if (!(cut > block.start + cutMargin && cut < block.end - cutMargin)) {
        return splitTooCloseText;
    }

    SplitHalves halves{block, block};
    halves.first.end = cut;
    halves.first.text = firstText;
    halves.first.words = firstWords;
    halves.second.id = newRecordID();
    halves.second.start = cut;
    halves.second.text = secondText;
    halves.second.words = secondWords;
    return halves;
}

bool replaceWithHalves(QList<TranscriptBlock>& blocks, const SplitHalves& halves) {
    const QList<TranscriptBlock>& shared = blocks; // found without detaching a list that others share
    qsizetype at = -1;
    for (qsizetype i = 0; i < shared.size(); ++i) {
        if (shared[i].id == halves.first.id) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        return false;
    }
    // One new list, each block copied once, rather than a detached copy whose tail is then shifted and
    // grown: a long project's list is large.
    QList<TranscriptBlock> out;
    out.reserve(shared.size() + 1);
    out.append(shared.cbegin(), shared.cbegin() + at);
    out.append(halves.first);
    out.append(halves.second);
    out.append(shared.cbegin() + at + 1, shared.cend());
    blocks = std::move(out);
    return true;
}

void toggleDeleted(CorvaleProject& project, const QUuid& id) {
    if (TranscriptBlock* block = findBlock(project, id)) {
        block->isDeleted = !block->isDeleted;
    }
}

void setDeleted(CorvaleProject& project, const QSet<QUuid>& ids, bool deleted) {
    for (TranscriptBlock& block : project.blocks) {
        if (ids.contains(block.id)) {
            block.isDeleted = deleted;
        }
    }
}

void trim(CorvaleProject& project, const QUuid& id, std::optional<SourceTime> start,
          std::optional<SourceTime> end) {
    QList<TranscriptBlock>& blocks = project.blocks;
    qsizetype i = 0;
    while (i < blocks.size() && blocks[i].id != id) {
        ++i;
    }
    if (i == blocks.size()) {
        return;
    }
    TranscriptBlock& block = blocks[i];
    // Times that are not numbers change nothing.
    if (start && std::isnan(start->seconds())) {
        start.reset();
    }
    if (end && std::isnan(end->seconds())) {
        end.reset();
    }
    if (block.kind == BlockKind::sound) {
        if (start) {
            block.start = std::min(block.end - cutMargin, std::max(start->seconds(), 0.0));
        }
        if (end) {
            block.end = std::max(block.start + cutMargin, end->seconds());
        }
        return;
    }
    if (start) {
        const double lower = i == 0 ? 0.0 : blocks[i - 1].start + cutMargin;
        block.start = std::min(block.end - cutMargin, std::max(lower, start->seconds()));
    }
    if (end) {
        const double upper =
            i + 1 < blocks.size() ? blocks[i + 1].end - cutMargin : std::numeric_limits<double>::max();
        block.end = std::max(block.start + cutMargin, std::min(upper, end->seconds()));
    }
}

void removeMarker(CorvaleProject& project, const QUuid& id) {
    project.markers.removeIf([&](const Marker& m) { return m.id == id; });
}

void restoreMarker(CorvaleProject& project, const Marker& marker) {
    const bool present = std::any_of(project.markers.begin(), project.markers.end(),
                                     [&](const Marker& m) { return m.id == marker.id; });
    if (!present) {
        project.markers.append(marker);
    }
}

void setChannelGains(CorvaleProject& project, const QUuid& id, const std::optional<QList<double>>& gains) {
    if (TranscriptBlock* block = findBlock(project, id)) {
        block->channelGains = gains;
    }
}

void setText(CorvaleProject& project, const QUuid& id, const QString& text) {
    if (TranscriptBlock* block = findBlock(project, id)) {
        block->text = text;
    }
}

void setFocus(CorvaleProject& project, const QUuid& id, const std::optional<QUuid>& regionID) {
    TranscriptBlock* block = findBlock(project, id);
    if (!block) {
        return;
    }
    block->focusRegionID = regionID;
    if (regionID && project.videoDesign.focusMode == FocusMode::off) {
        project.videoDesign.focusMode = FocusMode::automatic;
    }
}

void ungroup(CorvaleProject& project, const QUuid& groupID) {
    project.groups.removeIf([&](const BlockGroup& g) { return g.id == groupID; });
}

QSet<QUuid> keptSilenceIDs(const QList<TranscriptBlock>& blocks) {
    QSet<QUuid> ids;
    for (const TranscriptBlock& block : blocks) {
        if (block.kind == BlockKind::silence && !block.isDeleted) {
            ids.insert(block.id);
        }
    }
    return ids;
}

SourceTime middleOf(const TranscriptBlock& block) {
    return SourceTime((block.start + block.end) * 0.5);
}

} // namespace BlockEdits
