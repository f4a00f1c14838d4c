/*
 * Builds a Markdown episode note from a project: its theme, a checklist of planned topics with how
 * many are done, chapters from block groups with their start times, and its speakers sorted
 * without repeats. write() saves it atomically in the temporary folder under a name made from the
 * project name. moveInto() then copies it under a unique name into a chosen folder and removes the
 * temporary file. indexEntries() pairs each group with a first block and that block's start time.
 */
#include "assistants/EpisodeNote.h"

#include "assistants/AssistantText.h"
#include "assistants/ShowNotesGenerator.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace EpisodeNote {

namespace {
const QString noteSuffix = QStringLiteral(" エピソードノート.md");
} // namespace

QList<IndexEntry> indexEntries(const CorvaleProject& project) {
    const QHash<QUuid, ProgramTime> starts = ShowNotesGenerator::programStarts(project.blocks, true);
    QList<IndexEntry> entries;
    for (const BlockGroup& group : project.groups) {
        // Blocks are visited in project order, not in the group's own order.
        const QSet<QUuid> ids(group.blockIDs.begin(), group.blockIDs.end());
        IndexEntry entry{group, std::nullopt, std::nullopt};
        for (const TranscriptBlock& block : project.blocks) {
            if (!ids.contains(block.id)) {
                continue;
            }
            // The first block that is not deleted wins. If every block of the group is deleted,
            // the first deleted one is kept. For example, blocks A (deleted) then B give B.
            if (!block.isDeleted) {
                entry.firstBlock = block;
                break;
            }
            if (!entry.firstBlock) {
                entry.firstBlock = block;
            }
        }
        if (entry.firstBlock) {
            // QHash::value gives a default ProgramTime for an id not in the map, so time is set
            // whenever firstBlock is.
            entry.time = starts.value(entry.firstBlock->id);
        }
        entries.append(entry);
    }
    return entries;
}

QString timeText(const std::optional<ProgramTime>& time) {
    return time ? ShowNotesGenerator::formatTimestamp(time->seconds()) : QStringLiteral("--:--:--");
}

QString text(const CorvaleProject& project) {
    QString note = QStringLiteral("# ") + project.name + QStringLiteral(" エピソードノート\n\n");
    const QString theme = AssistantText::trimmed(project.showTheme);
    // The section appears only when the theme is not blank after trimming.
    if (!theme.isEmpty()) {
        note += QStringLiteral("## テーマ\n\n") + theme + QStringLiteral("\n\n");
    }
    if (!project.plannedTopics.isEmpty()) {
        // Two done out of five topics gives the heading count "2/5".
        const auto done = std::count_if(project.plannedTopics.begin(), project.plannedTopics.end(),
                                        [](const PlannedTopic& t) { return t.isDone; });
        note += QStringLiteral("## トピック消化(") + QString::number(done) + QLatin1Char('/') +
                QString::number(project.plannedTopics.size()) + QStringLiteral(")\n\n");
        for (const PlannedTopic& topic : project.plannedTopics) {
            note += QStringLiteral("- [") + (topic.isDone ? QStringLiteral("x") : QStringLiteral(" ")) +
                    QStringLiteral("] ") + topic.title;
            if (topic.isSuggested) {
                note += QStringLiteral(" ✨");
            }
            if (!topic.note.isEmpty()) {
                note += QStringLiteral(" — ") + topic.note;
            }
            note += QLatin1Char('\n');
            for (const QString& phrase : topic.keyPhrases) {
                note += QStringLiteral("  - 💬 ") + phrase + QLatin1Char('\n');
            }
        }
        note += QLatin1Char('\n');
    }
    if (!project.groups.isEmpty()) {
        const QHash<QUuid, ProgramTime> starts = ShowNotesGenerator::programStarts(project.blocks, true);
        note += QStringLiteral("## チャプター(AIトピック抽出)\n\n");
        for (const BlockGroup& group : project.groups) {
            const QSet<QUuid> ids(group.blockIDs.begin(), group.blockIDs.end());
            // Unlike indexEntries(), this takes the group's first block even when it is deleted. A
            // group with none of its blocks in the project is listed by title alone.
            const auto first = std::find_if(project.blocks.begin(), project.blocks.end(),
                                            [&ids](const TranscriptBlock& b) { return ids.contains(b.id); });
            if (first != project.blocks.end()) {
                note += QStringLiteral("- ") + timeText(starts.value(first->id)) + QLatin1Char(' ') +
                        group.title + QLatin1Char('\n');
            } else {
                note += QStringLiteral("- ") + group.title + QLatin1Char('\n');
            }
        }
        note += QLatin1Char('\n');
    }
    QStringList speakers;
    for (const TranscriptBlock& block : project.blocks) {
        // Only blocks with a speaker count, and each name is kept once before sorting.
        if (block.speaker && !speakers.contains(*block.speaker)) {
            speakers.append(*block.speaker);
        }
    }
    if (!speakers.isEmpty()) {
        std::sort(speakers.begin(), speakers.end());
        note += QStringLiteral("## 話者\n\n") + speakers.join(QStringLiteral(", ")) + QLatin1Char('\n');
    }
    return note;
}

QString fileName(const QString& projectName) {
    QString base = FileSafety::safeFileName(projectName, QString());
    // Room for the suffix within the length a file name may have.
    const qsizetype room = 200 - noteSuffix.toUtf8().size();
    while (base.toUtf8().size() > room) {
        // A trailing low surrogate is chopped with its high half, so the cut never leaves half a
        // pair.
        base.chop(base.size() >= 2 && base.at(base.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    // The cut name goes through safeFileName again before use.
    base = FileSafety::safeFileName(base, QString());
    // When nothing of the name is left, the file is named from the suffix alone.
    return base.isEmpty() ? FileSafety::safeFileName(noteSuffix) : base + noteSuffix;
}

WriteResult write(const CorvaleProject& project) {
    const QString folder = AppPaths::temporaryFolder();
    if (!AppPaths::ensureFolder(folder, true)) {
        return {QString(), QStringLiteral("一時フォルダを作れませんでした")};
    }
    const auto path = FileSafety::pathInside(folder, fileName(project.name));
    if (!path) {
        return {QString(), QStringLiteral("書き出し先の名前を作れませんでした")};
    }
    QString error;
    if (!FileSafety::writeAtomically(*path, text(project).toUtf8(), &error)) {
        // Falls back to a generic message when writeAtomically() gave no reason.
        return {QString(), error.isEmpty() ? QStringLiteral("ファイルを書き込めませんでした") : error};
    }
    return {*path, QString()};
}

std::optional<QString> moveInto(const QString& path, const QString& folder, QString* error) {
    // Stores the reason only when the caller passed somewhere to put it, and always returns
    // nullopt.
    const auto fail = [error](const QString& reason) -> std::optional<QString> {
        if (error) {
            *error = reason;
        }
        return std::nullopt;
    };
    const QFileInfo source(path);
    if (!source.isFile()) {
        return fail(QStringLiteral("書き出したファイルが見つかりません"));
    }
    if (!QFileInfo(folder).isDir()) {
        return fail(QStringLiteral("移動先のフォルダが見つかりません"));
    }
    const QString suffix = QStringLiteral(".md");
    QString base = source.fileName();
    if (base.endsWith(suffix)) {
        base.chop(suffix.size());
    }
    // The ".md" is taken off and given back to uniqueName() as the suffix, so the base is not
    // doubled into ".md.md".
    const QString target = QDir(folder).filePath(FileSafety::uniqueName(folder, base, suffix));
    // When the file already sits in the folder and uniqueName() hands back its own name, nothing
    // is copied and the same path is returned.
    if (QFileInfo(source).absoluteDir() == QDir(folder) &&
        QFileInfo(target).fileName() == source.fileName()) {
        return path;
    }
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        return fail(input.errorString());
    }
    QString writeError;
    // Copies the whole file into the target, so the source is removed only after the write
    // succeeded.
    if (!FileSafety::writeAtomically(target, input.readAll(), &writeError)) {
        return fail(writeError.isEmpty() ? QStringLiteral("ファイルを書き込めませんでした") : writeError);
    }
    input.close();
    QFile::remove(path);
    return target;
}

} // namespace EpisodeNote
