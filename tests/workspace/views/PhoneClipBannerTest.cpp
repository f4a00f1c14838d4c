// The phone-clip banner over a stand-in for the window's phone link (no phone runs here): what it shows
// while a clip arrives, while clips wait on the phones and otherwise, and the pull its button asks for.

#include "workspace/views/PhoneClipBanner.h"

#include "cameras/PhoneClipSource.h"

#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace phone_clip_banner_test {

namespace {

class ScriptedClips : public PhoneClipSource {
public:
    std::optional<double> progress;
    int pending = 0;
    int fetches = 0;
    std::optional<double> transferProgress() const override { return progress; }
    int pendingClipCount() const override { return pending; }
    void fetchPendingClips() override { ++fetches; }
    std::optional<QDateTime> audioStartedAt() const override { return std::nullopt; }
    void set(std::optional<double> p, int n) {
        progress = p;
        pending = n;
        emit transferChanged();
    }
};

} // namespace

TEST(PhoneClipBanner, showsTheTransferItsPercentageOrTheWaitingClipsAndPullsThem) {
    QWidget host;
    host.resize(900, 600);
    ScriptedClips clips;
    PhoneClipBanner banner(&clips, &host);
    host.show();
    const struct {
        const char* name;
        std::optional<double> progress;
        int pending;
        QString text;
        int bar; // per mille, when the bar shows
    } cases[] = {
        {"nothing", std::nullopt, 0, QString(), -1},
        {"waiting", std::nullopt, 3, "iPhone に 3 件の未転送クリップ — 取り込む", -1},
        {"one waiting", std::nullopt, 1, "iPhone に 1 件の未転送クリップ — 取り込む", -1},
        {"arriving, cut not rounded", 0.429, 2, "iPhone から取り込み中… 42%", 429},
        {"just started", 0.0, 0, "iPhone から取り込み中… 0%", 0},
        {"arrived", 1.0, 0, "iPhone から取り込み中… 100%", 1000},
        {"nearly", 0.999, 0, "iPhone から取り込み中… 99%", 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clips.set(c.progress, c.pending);
        EXPECT_EQ(banner.text(), c.text);
        EXPECT_EQ(banner.isVisible(), !c.text.isEmpty());
        EXPECT_EQ(banner.progressBar()->isVisible(), c.bar >= 0);
        if (c.bar >= 0) {
            EXPECT_EQ(banner.progressBar()->value(), c.bar);
            EXPECT_EQ(banner.progressBar()->width(), 120);
        }
        EXPECT_EQ(banner.fetchButton()->isVisible(), c.bar < 0 && c.pending >= 1);
        if (banner.isVisible()) {
            // Centred, 8 px below the top.
            EXPECT_EQ(banner.y(), 8);
            EXPECT_LE(std::abs(banner.geometry().center().x() - host.width() / 2), 1);
        }
    }

    clips.set(std::nullopt, 2);
    QTest::mouseClick(banner.fetchButton(), Qt::LeftButton);
    EXPECT_EQ(clips.fetches, 1);
    host.resize(700, 600);
    EXPECT_LE(std::abs(banner.geometry().center().x() - 350), 1);
}

} // namespace phone_clip_banner_test
