/*
 * Answers what the design screen shows at a playhead: the cameras, the speakers, the current
 * block, the caption text and the topic title, plus small formatting and clamping helpers. Every
 * function reads the project by const reference and returns copies, so nothing is cached between
 * calls. The result of currentBlock is what currentTelopText takes as `current`.
 */
#include "video/design/DesignLookups.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace DesignLookups {

std::optional<VideoTrack> primaryVideo(const CorvaleProject& project) {
    if (project.videoTracks.isEmpty()) {
        return std::nullopt;
    }
    return project.videoTracks.first();
}

QList<VideoTrack> overlayCandidateVideos(const CorvaleProject& project) {
    // With no tracks or a single track the list is empty, so the main camera never appears as an
    // overlay candidate.
    return project.videoTracks.size() < 2 ? QList<VideoTrack>() : project.videoTracks.mid(1);
}

std::optional<VideoTrack> cameraFor(const CorvaleProject& project, const std::optional<QUuid>& trackID) {
    if (trackID) {
        for (const VideoTrack& track : project.videoTracks) {
            if (track.id == *trackID) {
                return track;
            }
        }
    }
    // Reached when no id is given or no track has it.
    return primaryVideo(project);
}

QStringList detectedSpeakers(const CorvaleProject& project) {
    QStringList speakers;
    // The set makes the duplicate test cheap, while the list keeps the order of first appearance.
    QSet<QString> seen;
    for (const TranscriptBlock& block : project.blocks) {
        if (!block.speaker || block.speaker->isEmpty() || seen.contains(*block.speaker)) {
            continue;
        }
        seen.insert(*block.speaker);
        speakers.append(*block.speaker);
    }
    return speakers;
}

std::optional<TranscriptBlock> currentBlock(const CorvaleProject& project, const QUuid& playerBlockID,
                                            double sourceTime) {
    // The player's block wins even when sourceTime lies outside its span; a null id means the
    // search goes straight to the times.
    if (!playerBlockID.isNull()) {
        for (const TranscriptBlock& block : project.blocks) {
            // A block deleted while it plays is not shown: its caption is cut from the show.
            if (block.id == playerBlockID && !block.isDeleted) {
                return block;
            }
        }
    }
    // If spans overlap, the first kept block in project order is chosen.
    for (const TranscriptBlock& block : project.blocks) {
        if (!block.isDeleted && block.start <= sourceTime && sourceTime < block.end) {
            return block;
        }
    }
    return std::nullopt;
}

bool hasAnySpeechText(const CorvaleProject& project) {
    for (const TranscriptBlock& block : project.blocks) {
        if (block.kind == BlockKind::speech && !block.text.trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

std::optional<QString> currentTelopText(const CorvaleProject& project,
                                        const std::optional<TranscriptBlock>& current) {
    if (current && current->kind == BlockKind::speech) {
        const QString text = current->text.trimmed();
        if (!text.isEmpty()) {
            return text;
        }
    }
    // Keeping "" apart from nothing matters: settings() in DesignPreview uses its sample caption
    // only for nothing, so "" shows no caption.
    if (hasAnySpeechText(project)) {
        return QString();
    }
    return std::nullopt;
}

std::optional<QString> currentTopicTitle(const CorvaleProject& project, double sourceTime) {
    const TopicTitleStyle& style = project.videoDesign.topicTitle;
    if (!style.enabled) {
        return std::nullopt;
    }
    const BlockGroup* winner = nullptr;
    double winnerStart = 0;
    // The winner is the group whose first block starts latest, at or before the playhead. Groups
    // with no blocks, or whose first block is not found, are skipped, and on equal starts the
    // earlier group stays.
    for (const BlockGroup& group : project.groups) {
        if (group.blockIDs.isEmpty()) {
            continue;
        }
        const QUuid first = group.blockIDs.first();
        const TranscriptBlock* block = nullptr;
        for (const TranscriptBlock& b : project.blocks) {
            if (b.id == first) {
                block = &b;
                break;
            }
        }
        // The 1 ms tolerance keeps a topic that starts at the playhead. Example: a start of
        // 10.0005 with sourceTime 10.0 still counts.
        if (!block || !(block->start <= sourceTime + 0.001)) {
            continue;
        }
        if (!winner || block->start > winnerStart) {
            winner = &group;
            winnerStart = block->start;
        }
    }
    if (!winner) {
        return std::nullopt;
    }
    // Example: with holdSeconds 4 and a start at 10, the title shows at 13.9 and not at 14;
    // alwaysOn keeps it shown until a later topic wins.
    if (style.alwaysOn || sourceTime - winnerStart < style.holdSeconds) {
        return winner->title;
    }
    return std::nullopt;
}

QString timestamp(double seconds) {
    // A day of minutes is more than any recording; beyond it (or for no number) the text would be nonsense.
    const double s = clampFinite(seconds, 0, 86400.0 * 366, 0);
    const qint64 whole = qint64(s);
    // Example: 125.7 s truncates to 125, giving "2:05". Minutes do not roll over into hours, so
    // 3725 s reads "62:05".
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

int percent(double fraction) {
    // The int conversion truncates, so 0.999 gives 99.
    return int(clampFinite(fraction, 0, 1, 0) * 100.0);
}

bool sameEmphasisWord(const QString& a, const QString& b) {
    // The exact comparison runs first; NFC normalisation is done only when the texts differ.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

bool hasEmphasisWord(const QStringList& words, const QString& word) {
    return std::any_of(words.begin(), words.end(),
                       [&](const QString& w) { return sameEmphasisWord(w, word); });
}

QString degrees(double rotation) {
    // Clamping keeps the qint64 conversion in range; NaN reads as "0°".
    return QStringLiteral("%1°").arg(qint64(clampFinite(rotation, -1e9, 1e9, 0)));
}

double clampFinite(double value, double low, double high, double fallback) {
    // The finiteness test has to come first because comparisons with NaN are false and would pass
    // it through unchanged.
    if (!std::isfinite(value)) {
        return fallback;
    }
    return value < low ? low : (value > high ? high : value);
}

} // namespace DesignLookups
