// The editor's audio export end to end: a generated project rendered, normalised and checked from outside
// (ffprobe for the file, libebur128 for the loudness), and a failed loudness step.

#include "audio/AudioExport.h"

#include "EditorFixture.h"
#include "audio/AudioFileReader.h"
#include "audio/LoudnessNormalizer.h"
#include "audio/MediaError.h"
#include "editor/EditorController.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <cmath>
#include <ebur128.h>
#include <gtest/gtest.h>

using namespace EditorFixture;

namespace {

// Both numbers stay 0 and the codec stays empty when ffprobe's answer lacks the field, and the
// caller's expectations then fail.
struct Probe {
    QString codec;
    int channels = 0;
    double duration = 0;
};

// ffprobe is asked about the first audio stream only (a:0), giving its codec and channels, and the
// container's duration, all as JSON.
Probe ffprobe(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-select_streams", "a:0", "-show_entries",
                   "stream=codec_name,channels:format=duration", "-of", "json", path});
    // Each probe may take up to 60 seconds before the expectation fails.
    EXPECT_TRUE(process.waitForFinished(60000));
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    const QJsonObject stream = root["streams"].toArray().at(0).toObject();
    return Probe{stream["codec_name"].toString(), stream["channels"].toInt(),
                 root["format"].toObject()["duration"].toString().toDouble()};
}

// Loudness is in LUFS, and both peaks are in dB relative to full scale.
struct Loudness {
    double integrated = 0;
    double samplePeakDB = 0;
    double truePeakDB = 0;
};

// The file decoded by our reader and measured by libebur128.
Loudness ebur128Measure(const QString& path) {
    // The reader fills one buffer per channel, but ebur128_add_frames_float takes interleaved
    // frames, so each block is copied across: in stereo, frame i channel c lands at index i * 2 +
    // c.
    AudioFileReader reader(path);
    const int channels = reader.channelCount();
    ebur128_state* state = ebur128_init(unsigned(channels), unsigned(reader.sampleRate()),
                                        EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK);
    std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(65536));
    std::vector<float*> pointers;
    for (auto& p : planes) {
        pointers.push_back(p.data());
    }
    std::vector<float> interleaved;
    // Reading stops at the first call that returns zero or less, which ends the file or an error
    // alike.
    for (int64_t n; (n = reader.read(pointers.data(), 65536)) > 0;) {
        interleaved.resize(size_t(n * channels));
        for (int64_t i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                interleaved[size_t(i * channels + c)] = planes[size_t(c)][size_t(i)];
            }
        }
        ebur128_add_frames_float(state, interleaved.data(), size_t(n));
    }
    Loudness out;
    // The file's peak is the largest one over all channels, and it is turned from linear amplitude
    // into dB only after the state is destroyed.
    ebur128_loudness_global(state, &out.integrated);
    double samplePeak = 0, truePeak = 0;
    for (int c = 0; c < channels; ++c) {
        double s = 0, t = 0;
        ebur128_sample_peak(state, unsigned(c), &s);
        ebur128_true_peak(state, unsigned(c), &t);
        samplePeak = std::max(samplePeak, s);
        truePeak = std::max(truePeak, t);
    }
    ebur128_destroy(&state);
    out.samplePeakDB = 20 * std::log10(samplePeak);
    // A file of pure silence has a peak of 0 here, and the log10 of that is minus infinity.
    out.truePeakDB = 20 * std::log10(truePeak);
    return out;
}

// Each test runs on the virtual audio backend and its own temporary folder, and TearDown puts the
// process-wide backend and virtual audio back for the next test.
class AudioExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        folder = TestSupport::makeTemporaryFolder(QStringLiteral("export"));
    }
    void TearDown() override {
        // The controller was built on document.get(), so it is released before the document it
        // points at.
        controller.reset();
        document.reset();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }
    void open(const std::vector<double>& claps = {}) {
        document = makeProject(folder, claps);
        controller = std::make_unique<EditorController>(document.get(), &undo, &toasts);
        // Errors are collected and not failed at once, so each test decides how many it expects.
        QObject::connect(controller.get(), &EditorController::errorOccurred,
                         [this](const QString& message) { errors.append(message); });
    }
    // Exports and waits; the exported file, empty when none was offered.
    QString exportAs(ExportFormat format) {
        // Both spies exist before exportAudio is called, so no emission made during the call is
        // missed.
        QSignalSpy exported(controller.get(), &EditorController::audioExported);
        QSignalSpy finished(controller.get(), &EditorController::jobFinished);
        controller->exportAudio(format);
        // At most 600 waits of 100 ms, about a minute, are made for jobFinished.
        for (int i = 0; i < 600 && finished.isEmpty(); ++i) {
            finished.wait(100);
        }
        EXPECT_FALSE(finished.isEmpty()) << "the export did not end";
        // The first argument of the first audioExported emission is the exported file's path.
        return exported.isEmpty() ? QString() : exported[0][0].toString();
    }

    TestSupport::ScopedTestRoot root;
    QString folder;
    QUndoStack undo;
    ToastCenter toasts;
    std::unique_ptr<CorvaleDocument> document;
    std::unique_ptr<EditorController> controller;
    QStringList errors;
};

} // namespace

// A quiet programme is raised to −16 LUFS; one with hand claps stops at the −1 dBFS ceiling. For M4A the
// ceiling holds on the decoded AAC, not only on the PCM before encoding.
TEST_F(AudioExportTest, aNormalisedExportMeetsTheTargetAndThePeakCeiling) {
    // WAV is expected as 24-bit PCM and M4A as AAC. The claps at 2.0 and 7.5 seconds raise the
    // peaks, so the ceiling limits the gain before the loudness target is reached.
    const struct {
        ExportFormat format;
        std::vector<double> claps;
        const char* codec;
        bool reachesTarget;
    } cases[] = {
        {ExportFormat::wav, {}, "pcm_s24le", true},
        {ExportFormat::m4a, {}, "aac", true},
        {ExportFormat::wav, {2.0, 7.5}, "pcm_s24le", false},
        {ExportFormat::m4a, {2.0, 7.5}, "aac", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ExportFormats::rawValue(c.format).toStdString() +
                     (c.claps.empty() ? "" : " with claps"));
        // Each case gets a fresh folder and project, so files left by the case before cannot be
        // taken for this one's.
        folder = TestSupport::makeTemporaryFolder(QStringLiteral("export"));
        open(c.claps);
        controller->setNormalizeLoudness(true);
        const QString file = exportAs(c.format);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_FALSE(toasts.current() && toasts.current()->style == ToastMessage::Style::warning)
            << toasts.current()->text.toStdString();
        const Probe probe = ffprobe(file);
        EXPECT_EQ(probe.codec, c.codec);
        EXPECT_EQ(probe.channels, 1);
        // The generated programme is mono and 12 seconds long, allowed 50 ms of container padding.
        EXPECT_NEAR(probe.duration, 12.0, 0.05);
        const Loudness loudness = ebur128Measure(file);
        std::printf("%s%s: %.2f LUFS, sample peak %.2f dBFS, true peak %.2f dBTP\n",
                    qPrintable(ExportFormats::rawValue(c.format)), c.claps.empty() ? "" : " with claps",
                    loudness.integrated, loudness.samplePeakDB, loudness.truePeakDB);
        if (c.reachesTarget) {
            // Reaching the target means within 0.2 LU of −16; a capped case must stay below −16.2,
            // outside that window.
            EXPECT_NEAR(loudness.integrated, -16.0, 0.2);
        } else {
            EXPECT_LT(loudness.integrated, -16.2) << "the ceiling, not the target, decides";
        }
        // The 0.01 dB allowance covers rounding to 24-bit samples, and for M4A it is measured on
        // the decoded AAC.
        EXPECT_LE(loudness.samplePeakDB, -1.0 + 0.01) << "the ceiling (24-bit rounding aside)";
        // Nothing of the render is left beside the file.
        EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList({"render-*", "export-*", "norm-*"}),
                  QStringList());
        // Controller and document are dropped at the end of each case so that the next open()
        // starts clean.
        controller.reset();
        document.reset();
        errors.clear();
    }
}

// The measuring step is replaced with one that always throws, and for each format the export must
// still offer a 12-second file at the programme's own level below −30 LUFS, show a warning toast,
// and emit no error.
TEST_F(AudioExportTest, aFailedLoudnessStepKeepsTheFileOffersItAndWarns) {
    for (ExportFormat format : ExportFormats::allCases()) {
        SCOPED_TRACE(ExportFormats::rawValue(format).toStdString());
        folder = TestSupport::makeTemporaryFolder(QStringLiteral("export"));
        open();
        controller->setNormalizeLoudness(true);
        AudioExport::LoudnessSteps broken;
        broken.measure = [](const QString& path) -> LoudnessNormalizer::Measurement {
            throw MediaError(MediaErrorCode::readFailed, path, QStringLiteral("測定できません"));
        };
        controller->setLoudnessSteps(broken);
        const QString file = exportAs(format);
        ASSERT_FALSE(file.isEmpty()) << "the file is offered";
        EXPECT_TRUE(QFileInfo(file).isFile());
        EXPECT_NEAR(AudioFileReader(file).duration(), 12.0, 0.01);
        EXPECT_LT(ebur128Measure(file).integrated, -30.0) << "left at the programme's own level";
        ASSERT_TRUE(toasts.current());
        EXPECT_EQ(toasts.current()->style, ToastMessage::Style::warning);
        EXPECT_TRUE(toasts.current()->text.startsWith(EditorController::loudnessFailedText));
        EXPECT_TRUE(errors.isEmpty());
        controller.reset();
        document.reset();
    }
}
