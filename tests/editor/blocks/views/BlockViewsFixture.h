/*
 * Shared setup for the block view tests. uuid() gives fixed, readable IDs, makeRecording writes a
 * WAV with ffmpeg, and project() generates blocks at fixed times. ListTest holds the document, the
 * undo stack, the toast and the folder across a test, while open() builds the player, the window
 * and the list afresh over a given project. open() must run before anything that uses the list,
 * and TearDown destroys the list before the window and the player.
 */
#pragma once

// A document of generated Japanese blocks over a real recording made by ffmpeg, a real playback engine on
// the virtual output, and the list as the editor window would embed it.

#include "app/ToastCenter.h"
#include "audio/PlaybackEngine.h"
#include "document/CorvaleDocument.h"
#include "editor/blocks/views/BlockListView.h"
#include "platform/AudioDevices.h"
#include "platform/VirtualAudio.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QUndoStack>
#include <gtest/gtest.h>
#include <memory>

namespace BlockViewsFixture {

inline QUuid uuid(int n) {
    // The number is written in decimal and padded to 12 digits, so uuid(7) ends in 000000000007
    // and uuid(100) ends in 000000000100.
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

// A recording of `seconds` made by ffmpeg: a tone whose loudness rises and falls like speech.
inline QString makeRecording(const QString& folder, double seconds, int channels = 1) {
    // Always main.wav in the given folder; -y overwrites any earlier file.
    const QString path = folder + QStringLiteral("/main.wav");
    QProcess p;
    // A 220 Hz sine at 48 kHz, its level shaped by |sin(πt/1.7)| and 0.4 + 0.6|sin(πt/11)|,
    // written as 16-bit PCM with the requested channel count.
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral(
                 "aevalsrc=0.6*sin(2*PI*220*t)*abs(sin(PI*t/1.7))*(0.4+0.6*abs(sin(PI*t/11))):s=48000:d=%1")
                 .arg(seconds),
             "-ac", QString::number(channels), "-c:a", "pcm_s16le", path});
    // An EXPECT, not an ASSERT, so the path is returned even after a failure, with ffmpeg's error
    // text attached; ffmpeg has up to 60 s.
    EXPECT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
    return path;
}

// Speech texts are taken in turn from these five sentences.
inline const QStringList& sentences() {
    static const QStringList list = {
        QStringLiteral("こんにちは、今日は新しいポッドキャストの収録を始めます。"),
        QStringLiteral("まずは最近読んだ本の話から。とても面白かったので紹介させてください。"),
        QStringLiteral("えーと、あの、ちょっと話がそれますが、昨日は雨でしたね。"),
        QStringLiteral("編集はブロック単位で行うので、不要なところはすぐに削除できます。"),
        QStringLiteral("次回はゲストをお迎えして、音声編集のコツについて話します。"),
    };
    return list;
}

// `count` blocks of 2 s each: speech, with a silence every seventh and a sound as the fifth.
inline CorvaleProject project(int count, double blockLength = 2.0) {
    CorvaleProject p;
    Track track;
    track.fileName = QStringLiteral("main.wav");
    track.channelCount = 4;
    track.micNames = QStringList{QStringLiteral("Mic 1"), QStringLiteral("Mic 2")};
    p.tracks.append(track);
    for (int i = 0; i < count; ++i) {
        TranscriptBlock b;
        b.id = uuid(i + 1);
        b.start = i * blockLength;
        b.end = (i + 1) * blockLength;
        // Silence is checked first: indices 6, 13, 20 and so on. Index 4 never matches it, so the
        // sound is always the fifth block; speech alternates Mic 1 on even indices and Mic 2 on
        // odd ones.
        if (i % 7 == 6) {
            b.kind = BlockKind::silence;
        } else if (i == 4) {
            b.kind = BlockKind::sound;
            b.text = QStringLiteral("ジングル");
            b.sourceFileName = QStringLiteral("sound-jingle.wav");
        } else {
            b.text = sentences()[i % sentences().size()];
            b.speaker = i % 2 == 0 ? QStringLiteral("Mic 1") : QStringLiteral("Mic 2");
        }
        p.blocks.append(b);
    }
    return p;
}

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        AudioDevices::setBackend(AudioBackend::virtualDevices);
        VirtualAudio::setPace(VirtualPace::manual);
        folder = TestSupport::makeTemporaryFolder(QStringLiteral("blocklist"));
    }
    void TearDown() override {
        // The list is a child of the window and is also owned here; resetting it first removes it
        // from its parent, so the window's deletion does not reach it again. The player goes after
        // the list, which holds a pointer to it.
        list.reset();
        window.reset();
        player.reset();
        VirtualAudio::reset();
        AudioDevices::resetBackend();
    }

    // The list over `p`, in a window of 900 × 640, shown and active.
    void open(const CorvaleProject& p, bool withAudio = true) {
        // The recording is made at most once per test, and only when audio is asked for.
        if (withAudio && audioPath.isEmpty()) {
            audioPath = makeRecording(folder, 60);
        }
        // The whole project is replaced, with no undo step.
        document.mutate(nullptr, [&](CorvaleProject& project) { project = p; });
        // The player, the window and the list are made new on each call.
        player = std::make_unique<PlaybackEngine>();
        window = std::make_unique<QWidget>();
        window->resize(900, 640);
        list = std::make_unique<BlockListView>(&document, player.get(), &toast, window.get());
        list->setAnimationsEnabled(false);
        list->setUndoStacks(&undo, nullptr);
        if (withAudio) {
            list->setPrimaryAudioPath(audioPath);
        }
        list->setGeometry(0, 0, 900, 640);
        window->show();
        // Makes the window active so the key events the tests send are handled.
        QApplication::setActiveWindow(window.get());
        // Lays rows out at once, so rowWidget works right after open.
        list->layoutNow();
    }

    // 0-based, while uuid() is 1-based: blockAt(i) is uuid(i + 1) until blocks are inserted.
    const TranscriptBlock& blockAt(int i) const { return document.project().blocks[i]; }

    QString folder;
    QString audioPath;
    CorvaleDocument document;
    QUndoStack undo;
    ToastCenter toast;
    std::unique_ptr<PlaybackEngine> player;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<BlockListView> list;
};

} // namespace BlockViewsFixture
