#pragma once

// A saved project with camera video for the design editor's tests: a private application root (so the
// template folder is the test's own), a package with one or two generated cameras (FFmpeg's test picture)
// and a few transcript blocks.

#include "app/Brand.h"
#include "app/ThemeID.h"
#include "app/ThemeManager.h"
#include "document/CorvaleDocument.h"
#include "support/AwaitFuture.h"
#include "support/TestSupport.h"
#include "video/render/FaceTracker.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QUndoStack>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace DesignFixture {

inline bool ffmpeg(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ffmpeg"),
                  QStringList{"-hide_banner", "-loglevel", "error", "-y", "-nostdin"} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// A silent H.264 movie of FFmpeg's test picture.
inline bool movie(const QString& path, int width, int height, double seconds) {
    return ffmpeg(
        {"-f", "lavfi", "-i",
         QStringLiteral("testsrc=size=%1x%2:rate=10:duration=%3").arg(width).arg(height).arg(seconds), "-c:v",
         "libx264", "-pix_fmt", "yuv420p", path});
}

inline QByteArray png(QColor colour, int width = 16, int height = 9) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline TranscriptBlock block(double start, double end, const QString& text,
                             std::optional<QString> speaker = {}) {
    TranscriptBlock b;
    b.start = start;
    b.end = end;
    b.text = text;
    b.speaker = speaker;
    return b;
}

// Faces from a script, one list per sampled frame (centres as fractions of the picture).
class ScriptedDetector : public FaceTracker::FaceDetector {
public:
    explicit ScriptedDetector(QList<QList<QPointF>> script) : m_script(std::move(script)) {}
    QList<QRectF> detect(const QImage& picture) override {
        const QList<QPointF> faces =
            m_calls < m_script.size() ? m_script[m_calls] : m_script.value(m_script.size() - 1);
        ++m_calls;
        QList<QRectF> rects;
        for (const QPointF& c : faces) {
            rects.append(QRectF(c.x() * picture.width() - 5, c.y() * picture.height() - 5, 10, 10));
        }
        return rects;
    }

private:
    QList<QList<QPointF>> m_script;
    int m_calls = 0;
};

class Project : public ::testing::Test {
protected:
    TestSupport::ScopedTestRoot root;
    QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("design"));
    std::unique_ptr<CorvaleDocument> document = std::make_unique<CorvaleDocument>();
    QUndoStack undo;

    // Saves the document and files `cameras` generated movies (16:9, then 4:3) as its video tracks.
    void makeProject(int cameras = 1, double seconds = 3.0) {
        document->setAutosaveDelay(0);
        document->mutate(nullptr, [](CorvaleProject& p) {
            p.name = QStringLiteral("テスト番組");
            p.blocks = {block(0, 1, QStringLiteral("こんにちは"), QStringLiteral("A")),
                        block(1, 2, QStringLiteral("今日の話題です"), QStringLiteral("B")),
                        block(2, 3, QStringLiteral("それでは始めます"), QStringLiteral("A"))};
        });
        document->saveAs(folder + "/Show.corvale");
        for (int i = 0; i < cameras; ++i) {
            const QString clip = folder + QStringLiteral("/cam%1.mp4").arg(i);
            ASSERT_TRUE(i == 0 ? movie(clip, 320, 180, seconds) : movie(clip, 240, 180, seconds));
            TestSupport::await(document->importVideo(clip, 0, std::nullopt, true, nullptr));
        }
        undo.clear();
    }
};

} // namespace DesignFixture

namespace DesignFixture {
// Puts the application in a look and paints the screen's background in that look's canvas colour, as the
// project window around the screen would.
inline void wearLook(QWidget& screen, ThemeID id) {
    ThemeManager::shared().setThemeID(id);
    QPalette pal = screen.palette();
    pal.setColor(QPalette::Window, Brand::canvasBottom());
    screen.setPalette(pal);
    screen.setAutoFillBackground(true);
}

// Runs the event loop until `done` holds (or a generous limit passes); returns whether it holds.
template <class F> bool waitFor(F done, int limitMs = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}
} // namespace DesignFixture
