#pragma once

// Projects for the editor window's tests: a saved package whose main recording is a real WAV file (a quiet
// tone with hand claps where asked), with speech blocks over it, and sound files to use as presets.

#include "audio/AudioFileWriter.h"
#include "audio/EngineAudioServices.h"
#include "document/CorvaleDocument.h"
#include "document/DocumentServices.h"
#include "editor/SoundPresetLibrary.h"
#include "model/BlockGroup.h"
#include "model/Marker.h"
#include "platform/DomainError.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QUuid>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace EditorFixture {

// Runs the event loop until `done` holds, for at most `ms` milliseconds; whether it came to hold.
template <class Predicate> bool waitFor(Predicate done, int ms = 15000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

// A tone of `seconds` at `rate` with `channels` channels; a short noise burst that dies away at each clap.
inline void writeRecording(const QString& path, double seconds, double rate, int channels,
                           const std::vector<double>& claps = {}) {
    const auto frames = int64_t(seconds * rate);
    std::vector<std::vector<float>> data(static_cast<size_t>(channels),
                                         std::vector<float>(static_cast<size_t>(frames)));
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int64_t i = 0; i < frames; ++i) {
        float v = 0.02f * float(std::sin(2 * M_PI * 220.0 * double(i) / rate));
        for (double clap : claps) {
            const double t = double(i) / rate - clap;
            if (t >= 0 && t < 0.25) {
                v += 0.9f * float(std::exp(-t / 0.02)) * uniform(noise);
            }
        }
        for (int c = 0; c < channels; ++c) {
            data[size_t(c)][size_t(i)] = v;
        }
    }
    std::vector<float*> pointers;
    for (auto& c : data) {
        pointers.push_back(c.data());
    }
    AudioFileWriter writer(path, AudioFileSettings::wav(rate, channels, SampleEncoding::int24));
    writer.write(pointers.data(), frames);
    writer.finish();
}

inline TranscriptBlock speech(double start, double end, const QString& text) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.text = text;
    b.kind = BlockKind::speech;
    return b;
}

// `count` speech blocks 0.3 s apart, numbered; with `someLong`, every third says enough to wrap over two or
// three lines.
inline QList<TranscriptBlock> numberedRows(int count, bool someLong = false) {
    QList<TranscriptBlock> rows;
    for (int i = 0; i < count; ++i) {
        const QString text =
            someLong && i % 3 == 0
                ? QStringLiteral(
                      "%1 番目のブロックです。少し長めに話しているので、行が折り返して二行か三行になります。")
                : QStringLiteral("%1 番目のブロックです。");
        rows.append(speech(i * 0.3, i * 0.3 + 0.25, text.arg(i + 1)));
    }
    return rows;
}

// The audio engine's services for the document (conversion, levels, noise cut).
inline void installServices() {
    DocumentServices::install(EngineAudioServices::make());
}

// A 1920×1080 camera "カメラ 1" whose file is not there (the video pane shows its frame and name).
inline void addCamera(CorvaleProject& p) {
    VideoTrack camera;
    camera.name = QStringLiteral("カメラ 1");
    camera.fileName = QStringLiteral("camera.mp4");
    camera.width = 1920;
    camera.height = 1080;
    p.videoTracks.append(camera);
}

// What the pictures of a project show besides its blocks: the clap "Clap 1" at 2 s and the topic
// "新しいマイク" over the second and third blocks.
inline void addClapAndTopic(CorvaleProject& p) {
    Marker clap;
    clap.kind = MarkerKind::clap;
    clap.label = "Clap 1";
    clap.time = 2.0;
    p.markers = {clap};
    BlockGroup g;
    g.title = "新しいマイク";
    g.blockIDs = {p.blocks[1].id, p.blocks[2].id};
    p.groups = {g};
}

// A package saved under the test root with a 12-second recording (claps at `claps`) and four blocks.
inline std::unique_ptr<CorvaleDocument> makeProject(const QString& folder,
                                                    const std::vector<double>& claps = {},
                                                    double rate = 48000, int channels = 1) {
    installServices();
    const QString recording = folder + "/収録 1.wav";
    writeRecording(recording, 12.0, rate, channels, claps);
    auto document = std::make_unique<CorvaleDocument>();
    document->setAutosaveDelay(0);
    document->saveAs(folder + "/第1回.corvale");
    document->importAudio(recording, TrackKind::mic, QStringLiteral("収録 1"), nullptr);
    document->mutate(nullptr, [](CorvaleProject& p) {
        p.name = QStringLiteral("第1回 週末の雑談ラジオ");
        p.blocks = {speech(0.0, 3.0, QStringLiteral("こんにちは、今日も始まりました。")),
                    speech(3.0, 6.0, QStringLiteral("今週は新しいマイクの話をします。")),
                    speech(6.0, 9.0, QStringLiteral("音がずいぶん変わりました。")),
                    speech(9.0, 12.0, QStringLiteral("それではまた来週。"))};
    });
    document->save();
    return document;
}

// A library of presets kept in memory, its files in `folder`.
class MemoryPresetLibrary : public SoundPresetLibrary {
public:
    explicit MemoryPresetLibrary(QString folder) : m_folder(std::move(folder)) {}
    QList<EditorSoundPreset> load() override { return presets; }
    EditorSoundPreset add(const QString& sourcePath, const QString& name,
                          EditorSoundPreset::Kind kind) override {
        EditorSoundPreset p;
        p.id = QUuid::createUuid();
        p.name = name;
        p.kind = kind;
        p.filePath = m_folder + "/" + p.id.toString(QUuid::WithoutBraces) + ".wav";
        if (!QFile::copy(sourcePath, p.filePath)) {
            throw DomainError(ErrorDomains::corvale, 1, QStringLiteral("コピーできませんでした"));
        }
        presets.append(p);
        return p;
    }
    void remove(const QUuid& id) override {
        presets.removeIf([&](const EditorSoundPreset& p) { return p.id == id; });
    }
    QList<EditorSoundPreset> presets;

private:
    QString m_folder;
};

} // namespace EditorFixture
