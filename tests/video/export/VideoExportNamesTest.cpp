// Exported file names from project names: one safe name each, the stamp in ASCII Gregorian digits.

#include "video/export/VideoExportNames.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TEST(VideoExportNamesTest, projectNamesBecomeOneSafeFileName) {
    // The fixed instant 2026-03-04 05:06:07 appears in the expected short names as
    // 20260304-050607: the date digits, a hyphen, then the time digits.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    struct Case {
        QString project;
        QString video;
        QString shortName;
    };
    // Rows with an empty expected video name get only the slash and leading-dot checks. The empty
    // project name falls back to untitled.
    const QList<Case> cases{
        {"第12回 収録", "第12回 収録.mp4", "第12回 収録-short-20260304-050607.mp4"},
        {"../../etc/x", "", ""},
        {"", "untitled.mp4", "untitled-short-20260304-050607.mp4"},
        {"a/b", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project.toStdString());
        const QString video = VideoExportNames::videoFileName(c.project);
        const QString shortName = VideoExportNames::shortFileName(c.project, at);
        for (const QString& name : {video, shortName}) {
            EXPECT_FALSE(name.contains('/'));
            EXPECT_FALSE(name.startsWith('.'));
        }
        if (!c.video.isEmpty()) {
            EXPECT_EQ(video, c.video);
            EXPECT_EQ(shortName, c.shortName);
        }
    }
}

TEST(VideoExportNamesTest, theStampIgnoresTheUsersLocale) {
    const QLocale before;
    // This becomes the process-wide default, so the stamp would pick it up if it formatted its
    // digits through the default locale.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QString stamp = VideoExportNames::dateStamp(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
    // The locale is restored before the expectation, so a failing check cannot leave it in place
    // for the tests that follow.
    QLocale::setDefault(before);
    EXPECT_EQ(stamp, "20261231-235958");
}

} // namespace
