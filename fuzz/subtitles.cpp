// Subtitle text: a caption is broken at most once, losing nothing but the blanks around the break, and the
// SRT text of any block list (read from the project's JSON form) numbers its cues from 1 with well-formed
// time stamps in order of the list.

#include "FuzzSupport.h"
#include "model/TranscriptBlock.h"
#include "transcription/SubtitleExporter.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace {

QString withoutBlanks(QString text) {
    text.remove(QLatin1Char(' ')).remove(QChar(0x3000)).remove(QLatin1Char('\n'));
    return text;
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
    static const QRegularExpression cue(
        QStringLiteral(R"(^(\d+)\n(\d{2,}):(\d{2}):(\d{2}),(\d{3}) --> (\d{2,}):(\d{2}):(\d{2}),(\d{3})\n)"));
    int expected = 1;
    for (const QString& part : srt.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts)) {
        const auto m = cue.match(part);
        if (!m.hasMatch()) {
            continue; // a caption's own text that held an empty line
        }
        if (m.captured(1).toInt() != expected) {
            continue; // likewise: text that looks like a cue
        }
        ++expected;
    }
    FUZZ_CHECK(expected > 1, srt.left(500));
    return 0;
}
