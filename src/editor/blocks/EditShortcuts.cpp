/*
 * Finds Japanese filler words and long silence blocks and rewrites a block list without them.
 * Every filler test goes through fillerText(), which compares a normalized word with a set built
 * lazily from fillers() through the same normalization. apply() walks the blocks once: deleted and
 * sound blocks pass through and long silences are cut to maxSilence. Any other block holding a
 * filler is replaced by keptSegments(), which splits its words at each filler into new blocks.
 */
#include "editor/blocks/EditShortcuts.h"

#include "model/TranscriptText.h"

#include <QSet>

namespace EditShortcuts {

namespace {

// With maxSilence 1.0, a 1.04 s silence is not long and a 1.06 s one is.
constexpr double allowance = 0.05;
constexpr double shortestBlock = 0.05;

// Trims, then drops the marks anywhere in the word: "えーと。" becomes "えと", the same as "えと".
QString normalized(const QString& text) {
    QString s = text.trimmed();
    s.remove(QChar(0x30FC)); // ー
    s.remove(QChar(0x301C)); // 〜
    s.remove(QChar(0x3001)); // 、
    s.remove(QChar(0x3002)); // 。
    return s;
}

// Fillers that differ only by those marks collapse into one entry.
const QSet<QString>& normalizedFillers() {
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const QString& f : fillers()) {
            s.insert(normalized(f));
        }
        return s;
    }();
    return set;
}

// Most words are not fillers: a word longer than every normalised filler is answered without normalising.
bool fillerText(const QString& text) {
    static const qsizetype longest = [] {
        qsizetype n = 0;
        for (const QString& f : normalizedFillers()) {
            n = std::max(n, f.size());
        }
        return n;
    }();
    // Normalising removes characters only after trimming; a word with no removable or blank characters
    // keeps its length.
    if (text.size() > longest) {
        bool plain = true;
        for (QChar c : text) {
            if (c.isSpace() || c == QChar(0x30FC) || c == QChar(0x301C) || c == QChar(0x3001) ||
                c == QChar(0x3002)) {
                plain = false;
                break;
            }
        }
        if (plain) {
            return false;
        }
    }
    // A word made only of marks or spaces normalizes to empty and is never a filler.
    const QString n = normalized(text);
    return !n.isEmpty() && normalizedFillers().contains(n);
}

// A block ending before it starts has length 0 and is never long.
bool isLong(const TranscriptBlock& block, double maxSilence) {
    return std::max(0.0, block.end - block.start) > maxSilence + allowance;
}

} // namespace

const QStringList& fillers() {
    static const QStringList list{
        QStringLiteral("えー"),   QStringLiteral("ええと"),   QStringLiteral("えっと"),
        QStringLiteral("えと"),   QStringLiteral("えーと"),   QStringLiteral("あの"),
        QStringLiteral("あのー"), QStringLiteral("あのう"),   QStringLiteral("その"),
        QStringLiteral("そのー"), QStringLiteral("まあ"),     QStringLiteral("まー"),
        QStringLiteral("なんか"), QStringLiteral("なんかー"), QStringLiteral("うーん"),
        QStringLiteral("んー"),   QStringLiteral("あー"),     QStringLiteral("んと"),
    };
    return list;
}

bool isFiller(const QString& wordText) {
    return fillerText(wordText);
}

int countFillers(const QList<TranscriptBlock>& blocks) {
    int count = 0;
    for (const TranscriptBlock& block : blocks) {
        if (block.isDeleted || block.kind != BlockKind::speech) {
            continue;
        }
        for (const WordTimestamp& word : block.words) {
            count += fillerText(word.text) ? 1 : 0;
        }
    }
    return count;
}

int countLongSilences(const QList<TranscriptBlock>& blocks, double maxSilence) {
    int count = 0;
    for (const TranscriptBlock& block : blocks) {
        if (!block.isDeleted && block.kind == BlockKind::silence && isLong(block, maxSilence)) {
            ++count;
        }
    }
    return count;
}

QList<TranscriptBlock> keptSegments(const TranscriptBlock& block) {
    QList<TranscriptBlock> result;
    QList<WordTimestamp> run;
    auto flush = [&] {
        if (run.isEmpty()) {
            return;
        }
        TranscriptBlock piece;
        // Each piece gets a fresh id and takes its speaker, file, gains and focus region from the
        // source block; its text is rebuilt from its words.
        piece.id = newRecordID();
        piece.start = run.first().start;
        piece.end = run.last().end;
        // A piece lasting 0.05 s or less is stretched to end 0.05 s after its first word starts.
        if (!(piece.end > piece.start + shortestBlock)) {
            piece.end = piece.start + shortestBlock;
        }
        for (const WordTimestamp& word : run) {
            TranscriptText::append(piece.text, word.text);
        }
        piece.words = run;
        piece.isDeleted = false;
        piece.kind = BlockKind::speech;
        piece.speaker = block.speaker;
        piece.sourceFileName = block.sourceFileName;
        piece.channelGains = block.channelGains;
        piece.focusRegionID = block.focusRegionID;
        result.append(piece);
        run.clear();
    };
    for (const WordTimestamp& word : block.words) {
        // Each filler closes the current run and is dropped. An empty run is skipped, so words a,
        // F, F, b, c give pieces [a] and [b c].
        if (fillerText(word.text)) {
            flush();
        } else {
            run.append(word);
        }
    }
    flush();
    return result;
}

QList<TranscriptBlock> apply(const QList<TranscriptBlock>& blocks, bool removeFillers, bool trimSilence,
                             double maxSilence) {
    QList<TranscriptBlock> out;
    out.reserve(blocks.size());
    for (const TranscriptBlock& block : blocks) {
        if (block.isDeleted || block.kind == BlockKind::sound) {
            out.append(block);
            continue;
        }
        if (block.kind == BlockKind::silence) {
            if (trimSilence && isLong(block, maxSilence)) {
                TranscriptBlock shorter = block;
                // Only the end moves: a 3 s pause with maxSilence 1.0 keeps its start and id and
                // lasts 1.0 s.
                shorter.end = block.start + maxSilence;
                out.append(shorter);
            } else {
                out.append(block);
            }
            continue;
        }
        // Blocks with nothing to remove pass through unchanged, keeping their id.
        if (!removeFillers || block.words.isEmpty() ||
            std::none_of(block.words.begin(), block.words.end(),
                         [](const WordTimestamp& w) { return fillerText(w.text); })) {
            out.append(block);
            continue;
        }
        const QList<TranscriptBlock> pieces = keptSegments(block);
        if (pieces.isEmpty()) {
            // When every word is a filler, the block stays with its id, marked deleted, instead of
            // vanishing.
            TranscriptBlock gone = block;
            gone.isDeleted = true;
            out.append(gone);
        } else {
            // Otherwise the pieces take the block's place, and its id leaves the list.
            out.append(pieces);
        }
    }
    return out;
}

} // namespace EditShortcuts
