// Subtitle text: a caption is broken at most once, losing nothing but the blanks around the break, and the
// SRT text of any block list (read from the project's JSON form) numbers its cues from 1 with well-formed
// time stamps in order of the list.

#include "FuzzSupport.h"
#include "model/JsonCodec.h"
#include "model/TranscriptBlock.h"
#include "transcription/SubtitleExporter.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

QString withoutBlanks(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

void checkWrap(const QString& text) {
    const QString wrapped = SubtitleExporter::wrap(text);
    if (text.contains(QLatin1Char('\n'))) {
        return;
    }
    FUZZ_CHECK(wrapped.count(QLatin1Char('\n')) <= 1, wrapped);
    FUZZ_CHECK(withoutBlanks(wrapped) == withoutBlanks(text), text + QStringLiteral(" -> ") + wrapped);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray bytes = FuzzSupport::bytes(data, size).toByteArray();
    checkWrap(QString::fromUtf8(bytes));

    QList<TranscriptBlock> blocks;
    try {
        blocks = JsonCodec::decode<QList<TranscriptBlock>>(bytes);
    } catch (const JsonDecodingError&) {
        return 0;
    }
    for (const TranscriptBlock& block : blocks) {
        checkWrap(block.text);
    }
    const QString srt = SubtitleExporter::srt(blocks);
    if (srt.isEmpty()) {
        return 0;
    }
    // Cues numbered from 1, one empty line between them, each a number, a time line and one or two lines
    // of text, whatever the captions hold.
    static const QRegularExpression cue(QStringLiteral(
        R"(^(\d+)\n\d{2,}:[0-5]\d:[0-5]\d,\d{3} --> \d{2,}:[0-5]\d:[0-5]\d,\d{3}\n[^\n]+(\n[^\n]+)?\n?$)"));
    FUZZ_CHECK(srt.endsWith(QLatin1Char('\n')) && !srt.endsWith(QStringLiteral("\n\n")), srt.right(200));
    const QStringList cues = srt.split(QStringLiteral("\n\n"));
    for (qsizetype i = 0; i < cues.size(); ++i) {
        const auto m = cue.match(cues[i]);
        FUZZ_CHECK(m.hasMatch(), cues[i]);
        FUZZ_CHECK(m.captured(1).toLongLong() == i + 1, cues[i]);
    }
    return 0;
}
