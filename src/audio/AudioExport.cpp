/*
 * Runs an export in one of two ways. For a normalised M4A, runM4A renders a temporary WAV beside
 * the target, measures it, encodes it with the gain, then decodes the AAC and re-encodes with a
 * lowered gain while its peak exceeds the ceiling. For every other request, run renders straight
 * to the target and, when asked, measures and scales that file in place. Loudness failures become
 * text in Result; render and encode exceptions propagate. moveFile renames, falling back to a copy
 * followed by removal.
 */
#include "audio/AudioExport.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFileReader.h"
#include "audio/AudioFileWriter.h"
#include "model/CorvaleProject.h"
#include "platform/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace AudioExport {
namespace {

// The code of a failed move in the domain "Corvale".
constexpr int moveErrorCode = 30;
// Kept below the ceiling after an AAC overshoot, so the second encoding lands under it.
constexpr double overshootMarginDB = 0.05;
// This is the peak the decoded AAC must not exceed.
constexpr double peakCeilingDB = -1.0;
// Encodings of one M4A export at most (the first and the corrections of its overshoot).
constexpr int maxEncodings = 3;
// A programme at or below this loudness is left as it is.
constexpr double silenceLUFS = -60.0;

// Turns the caught exception into text, with a fixed fallback when it has none.
QString describe(std::exception_ptr error) {
    return errorText(error, QStringLiteral("不明なエラー"));
}

// Removes the file when the scope ends, on every return and on a thrown exception, so the
// temporary PCM does not outlive runM4A.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

// Builds a random, UUID-based name in the target's own folder, so the temporary render sits beside
// the target and does not collide with another export.
QString besideTarget(const QString& target, const QString& prefix, const QString& extension) {
    return QFileInfo(target).absoluteDir().filePath(
        prefix + QUuid::createUuid().toString(QUuid::WithoutBraces) + "." + extension);
}

// Encodes the PCM file `wav` as AAC into `target` with `gainDB` applied to every sample.
ExportOutcome encodeM4A(const QString& wav, const QString& target, double gainDB,
                        const ExportControl& control) {
    AudioFileReader reader(wav);
    const int channels = reader.channelCount();
    AudioFileOutput output(target, AudioFileSettings::m4a(reader.sampleRate(), channels, m4aBitRate),
                           QStringLiteral("export-"));
    // Converts dB to a linear factor: −6 dB gives 10^(−0.3) ≈ 0.501. A 0 dB gain gives exactly 1,
    // and the scaling loop is skipped.
    const float factor = float(std::pow(10.0, gainDB / 20.0));
    AudioBuffer buffer(channels, ExportEngine::bufferFrames, reader.sampleRate());
    while (reader.read(buffer) > 0) {
        if (control.cancel && control.cancel->load()) {
            return ExportOutcome::cancelled; // the output removes its temporary file
        }
        if (factor != 1.0f) {
            for (int c = 0; c < channels; ++c) {
                float* samples = buffer.channel(c);
                for (int64_t i = 0; i < buffer.frameLength(); ++i) {
                    samples[i] *= factor;
                }
            }
        }
        output.writer().write(buffer);
    }
    output.commit();
    return ExportOutcome::completed;
}

// The largest absolute sample of the decoded file, in dBFS (the AAC decoder's output is not clipped).
double decodedPeakDB(const QString& path) {
    AudioFileReader reader(path);
    AudioBuffer buffer(reader.channelCount(), ExportEngine::bufferFrames, reader.sampleRate());
    float peak = 0;
    while (reader.read(buffer) > 0) {
        for (int c = 0; c < buffer.channelCount(); ++c) {
            const float* samples = buffer.channel(c);
            for (int64_t i = 0; i < buffer.frameLength(); ++i) {
                peak = std::max(peak, std::abs(samples[i]));
            }
        }
    }
    // A peak of 0 (silent or empty file) yields −120 instead of log10(0). A peak of 0.9 gives
    // about −0.92 dBFS.
    return peak > 0 ? 20 * std::log10(double(peak)) : -120.0;
}

Result runM4A(const Request& request, const ExportControl& control, const LoudnessSteps& loudness) {
    Result result;
    // The programme is rendered once as PCM, and every encoding below reads this same file.
    const QString pcm = besideTarget(request.target, QStringLiteral("render-"), QStringLiteral("wav"));
    RemoveOnExit removePCM{pcm};
    result.outcome =
        ExportEngine::exportAudio(request.source, request.blocks, ExportFormat::wav, pcm, request.strips,
                                  request.masterGain, request.bgm, request.audioDirectory, control);
    if (result.outcome == ExportOutcome::cancelled) {
        return result;
    }
    bool silent = true;
    try {
        const LoudnessNormalizer::Measurement measured = loudness.measure(pcm);
        // silent starts true, so a measurement that throws also skips the peak check. The negated
        // comparison counts exactly −60 LUFS, and NaN, as silent.
        silent = !(measured.integratedLUFS > silenceLUFS);
        const double gain = LoudnessNormalizer::normalizationGainDB(measured);
        // An unworthy gain becomes 0, but the encoding is still checked for overshoot below.
        result.appliedGainDB = LoudnessNormalizer::isWorthApplying(gain) ? gain : 0.0;
    } catch (const std::exception&) {
        result.loudnessFailure = describe(std::current_exception());
    }
    result.outcome = encodeM4A(pcm, request.target, result.appliedGainDB, control);
    // The peak check is skipped after a cancel, a failed measurement or a silent programme.
    if (result.outcome == ExportOutcome::cancelled || result.loudnessFailure || silent) {
        return result;
    }
    // The encoder's overshoot (even of a programme left at its level) is taken back from the same PCM.
    try {
        // This allows at most maxEncodings − 1 = 2 re-encodings. Each pass decodes the target
        // first, so the last re-encoding is not decoded again.
        for (int attempt = 0; attempt < maxEncodings - 1; ++attempt) {
            const double peak = decodedPeakDB(request.target);
            if (peak <= peakCeilingDB) {
                break;
            }
            // Example: with a peak of −0.6, the gain drops by 0.4 + 0.05 = 0.45 dB, so an applied
            // 2.0 dB becomes 1.55 dB.
            result.appliedGainDB -= peak - peakCeilingDB + overshootMarginDB;
            result.outcome = encodeM4A(pcm, request.target, result.appliedGainDB, control);
            if (result.outcome == ExportOutcome::cancelled) {
                break;
            }
        }
    } catch (const std::exception&) {
        // A decode or re-encode failure is reported, not thrown; the export still completes.
        result.loudnessFailure = describe(std::current_exception());
    }
    return result;
}

// Always throws DomainError with code 30, its message wrapping the reason.
[[noreturn]] void moveFailed(const QString& reason) {
    throw DomainError(ErrorDomains::corvale, moveErrorCode,
                      QStringLiteral("ファイルを移動できませんでした(") + reason + QStringLiteral(")。"));
}

// Gives the C library's text for errno, read in the local 8-bit encoding.
QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// The format, target, source and audio folder come from the caller; everything else is copied from
// the project.
Request Request::fromProject(const CorvaleProject& project, const QString& source,
                             const std::optional<QString>& audioDirectory, ExportFormat format,
                             const QString& target) {
    Request request;
    request.source = source;
    request.blocks = project.blocks;
    request.format = format;
    request.target = target;
    request.strips = project.mixerStrips;
    request.masterGain = project.masterGain;
    request.bgm = project.bgm;
    request.audioDirectory = audioDirectory;
    request.normalizeLoudness = project.normalizeLoudness;
    return request;
}

Result run(const Request& request, const ExportControl& control, const LoudnessSteps& loudness) {
    // Only a normalised M4A takes the encode-with-gain path.
    if (request.normalizeLoudness && request.format == ExportFormat::m4a) {
        return runM4A(request, control, loudness);
    }
    Result result;
    result.outcome = ExportEngine::exportAudio(request.source, request.blocks, request.format, request.target,
                                               request.strips, request.masterGain, request.bgm,
                                               request.audioDirectory, control);
    // Without normalisation, the rendered file is the whole result.
    if (result.outcome == ExportOutcome::cancelled || !request.normalizeLoudness) {
        return result;
    }
    try {
        // Measures the rendered target and scales it in place; a failure leaves it as rendered.
        const double gain = LoudnessNormalizer::normalizationGainDB(loudness.measure(request.target));
        if (LoudnessNormalizer::isWorthApplying(gain)) {
            loudness.applyGain(request.target, gain);
            result.appliedGainDB = gain;
        }
    } catch (const std::exception&) {
        result.loudnessFailure = describe(std::current_exception());
    }
    return result;
}

void moveFile(const QString& from, const QString& to, MoveMode mode) {
    // Checked first, so a missing source gets its own reason rather than an errno text.
    if (!QFileInfo(from).isFile()) {
        moveFailed(QStringLiteral("書き出したファイルが見つかりません"));
    }
    if (mode == MoveMode::automatic) {
        // Within one file system, the rename replaces any file at `to` in one step.
        if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
            return;
        }
        // Only EXDEV (different file systems) falls through to copying; any other rename error is
        // thrown. MoveMode::copy skips the rename entirely.
        if (errno != EXDEV) {
            moveFailed(systemReason(errno));
        }
    }
    QString reason;
    // The exported file is removed only after this copy succeeds.
    if (!FileSafety::copyAtomically(from, to, &reason)) {
        moveFailed(reason);
    }
    // The copy is whole at `to`; an exported file that cannot be removed is only left behind.
    QFile::remove(from);
}

// Shows the path with the platform's separators for the user.
QString keptFileText(const QString& path) {
    return QStringLiteral("書き出したファイルは次の場所に残っています: ") + QDir::toNativeSeparators(path);
}

} // namespace AudioExport
