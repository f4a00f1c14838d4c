/*
 * Checks where AppPaths puts its folders below a root set by ScopedTestRoot. The private
 * temporary, group and inbox folders are created for the owner only, and they are tightened again
 * when someone loosens them. With no root at all, the temporary folder is a per-user one rather
 * than /tmp.
 */
#include "platform/AppPaths.h"

#include "support/TestSupport.h"

#include <QFileInfo>
#include <gtest/gtest.h>

TEST(AppPaths, everyFolderLiesBelowTheRoot) {
    TestSupport::ScopedTestRoot root;
    const QString r = root.path();
    EXPECT_EQ(AppPaths::libraryFolder(), r + "/Documents/Library");
    EXPECT_EQ(AppPaths::applicationSupportFolder(), r + "/AppData");
    EXPECT_TRUE(AppPaths::temporaryFolder().startsWith(r + "/"));
    EXPECT_EQ(AppPaths::recordingsFolder(), AppPaths::temporaryFolder() + "/CorvaleRecordings");
    EXPECT_TRUE(AppPaths::appGroupFolder().endsWith("/group.com.halvorin.Corvale"));
    EXPECT_EQ(AppPaths::inboxFolder(), AppPaths::appGroupFolder() + "/Inbox");
    EXPECT_TRUE(AppPaths::preferencesFile().startsWith(r + "/"));
}

TEST(AppPaths, privateFoldersAreOnlyForTheUser) {
    TestSupport::ScopedTestRoot root;
    for (const QString& folder :
         {AppPaths::temporaryFolder(), AppPaths::appGroupFolder(), AppPaths::inboxFolder()}) {
        const QFileInfo info(folder);
        ASSERT_TRUE(info.isDir()) << folder.toStdString();
        const auto perms = info.permissions();
        EXPECT_TRUE(perms.testFlag(QFile::ReadOwner) && perms.testFlag(QFile::WriteOwner));
        EXPECT_FALSE(perms.testFlag(QFile::ReadGroup) || perms.testFlag(QFile::ReadOther) ||
                     perms.testFlag(QFile::ExeOther))
            << folder.toStdString();
    }
}

TEST(AppPaths, aLoosenedPrivateFolderIsTightenedAgain) {
    TestSupport::ScopedTestRoot root;
    const QString tmp = AppPaths::temporaryFolder();
    // The permissions are loosened by hand and the folder is then requested again. This shows that
    // each call, not only the first, restores owner-only access.
    QFile::setPermissions(tmp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                   QFile::ExeOther);
    AppPaths::temporaryFolder();
    EXPECT_FALSE(QFileInfo(tmp).permissions().testFlag(QFile::ReadOther));
}

TEST(AppPaths, withoutARootTheUsersFoldersAreUsedAndNeverTheSharedTmp) {
    const QString previous = AppPaths::root();
    // The previous root is put back before any check, so later tests keep their root whatever this
    // one finds.
    AppPaths::setRoot(QString());
    const QString temp = AppPaths::temporaryFolder();
    AppPaths::setRoot(previous);
    EXPECT_FALSE(temp.startsWith("/tmp")) << temp.toStdString();
    EXPECT_TRUE(temp.contains("zephil-studio")) << temp.toStdString();
}
