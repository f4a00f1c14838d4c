/*
 * Tests the two entry points a notification can lead to. The first reads a notify identifier from
 * command-line arguments. The second picks the package an edit reminder's action should open. For
 * the second test, a temporary folder holds a real package with its project.json, a package folder
 * without one, and a plain folder. Only an absolute path to an existing package that holds a
 * project file is returned; every other case gives no value.
 */
#include "guidance/GuidanceEntryPoints.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(GuidanceEntryPoints, NotifyCommandIdentifier) {
    // Both the separate-argument form and the "=" form give the identifier. A flag without a
    // value, or no flag at all, gives an empty string.
    const std::pair<QStringList, QString> cases[] = {
        {{"zephil-studio", "--notify", "live-r1-60"}, "live-r1-60"},
        {{"zephil-studio", "--notify=edit-nudge-2"}, "edit-nudge-2"},
        {{"zephil-studio", "--notify"}, ""},
        {{"zephil-studio", "project.corvale"}, ""},
    };
    for (const auto& [arguments, id] : cases) {
        EXPECT_EQ(GuidanceEntryPoints::notifyCommandId(arguments), id) << arguments.join(' ').toStdString();
    }
}

// The packages are created on disk first, because the action checks what is really there.
TEST(GuidanceEntryPoints, TheEditActionOpensTheNamedPackageOnlyWhileItIsThere) {
    const QString folder = TestSupport::makeTemporaryFolder(QStringLiteral("edit-action"));
    const QString package = folder + QStringLiteral("/第3回.corvale");
    ASSERT_TRUE(QDir().mkpath(package));
    QFile project(package + QStringLiteral("/project.json"));
    ASSERT_TRUE(project.open(QIODevice::WriteOnly));
    project.write("{}");
    project.close();
    const QString empty = folder + QStringLiteral("/中身なし.corvale");
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString other = folder + QStringLiteral("/メモ");
    ASSERT_TRUE(QDir().mkpath(other));

    // With or without a trailing slash, the path opens the same package.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {package, package},
        {package + QStringLiteral("/"), package},
        {QString(), std::nullopt},                                    // a nudge with no recording named
        {folder + QStringLiteral("/消した回.corvale"), std::nullopt}, // deleted since
        {empty, std::nullopt},                                        // no project file
        {other, std::nullopt},                                        // not a package
        {QStringLiteral("第3回.corvale"), std::nullopt},              // not an absolute path
    };
    for (const auto& [named, opened] : cases) {
        ReminderRequest reminder;
        reminder.id = QStringLiteral("edit-nudge-1");
        reminder.project = named;
        EXPECT_EQ(GuidanceEntryPoints::editActionPackage(reminder), opened) << named.toStdString();
    }
}
