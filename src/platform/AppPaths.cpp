/*
 * Resolves the application's folders and files, either below one override root or at the
 * platform's standard per-user locations. The root comes from setRoot or, on the first lookup
 * without one, from an environment variable. A mutex guards the root and the flag recording that
 * the environment was consulted. Folder getters that create their folder go through ensureFolder
 * with privateToUser set.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <mutex>

namespace {

std::mutex rootMutex;
QString overrideRoot;
bool environmentRead = false;

// The environment is read at most once. A setRoot before the first lookup sets the flag, so the
// environment is then never read, and an empty variable leaves the standard locations in use.
QString currentRoot() {
    std::lock_guard lock(rootMutex);
    if (!environmentRead) {
        environmentRead = true;
        if (overrideRoot.isEmpty()) {
            overrideRoot = qEnvironmentVariable("ZEPHIL_STUDIO_ROOT");
        }
    }
    return overrideRoot;
}

// An empty writable location falls back to the home folder plus the given relative path, such as
// ".cache".
QString standard(QStandardPaths::StandardLocation location, const QString& fallbackBelowHome) {
    const QString path = QStandardPaths::writableLocation(location);
    if (!path.isEmpty()) {
        return path;
    }
    return QDir::homePath() + "/" + fallbackBelowHome;
}

QString underRootOr(const QString& belowRoot, const QString& userPath) {
    const QString r = currentRoot();
    return r.isEmpty() ? userPath : r + "/" + belowRoot;
}

constexpr auto appFolderName = "zephil-studio";

} // namespace

namespace AppPaths {

void setRoot(const QString& root) {
    std::lock_guard lock(rootMutex);
    environmentRead = true;
    // The root is stored absolute and cleaned, so "data/../x" becomes "x" under the current
    // directory. An empty root clears the override, and because the flag is set, the environment
    // stays ignored.
    overrideRoot = root.isEmpty() ? QString() : QDir::cleanPath(QDir(root).absolutePath());
}

QString root() {
    return currentRoot();
}

QString documentsFolder() {
    return underRootOr("Documents", standard(QStandardPaths::DocumentsLocation, "Documents"));
}

QString libraryFolder() {
    return documentsFolder() + "/Library";
}

QString applicationSupportFolder() {
    return underRootOr("AppData",
                       standard(QStandardPaths::GenericDataLocation, ".local/share") + "/" + appFolderName);
}

QString temporaryFolder() {
    const QString path = underRootOr("Cache/tmp", standard(QStandardPaths::GenericCacheLocation, ".cache") +
                                                      "/" + appFolderName + "/tmp");
    // The folder is created on every call and the path is returned even if creation failed.
    ensureFolder(path, true);
    return path;
}

QString recordingsFolder() {
    // This subfolder is not created here.
    return temporaryFolder() + "/CorvaleRecordings";
}

QString appGroupFolder() {
    const QString path = underRootOr("Data/group.com.halvorin.Corvale",
                                     standard(QStandardPaths::GenericDataLocation, ".local/share") +
                                         "/group.com.halvorin.Corvale");
    ensureFolder(path, true);
    return path;
}

QString inboxFolder() {
    const QString path = appGroupFolder() + "/Inbox";
    ensureFolder(path, true);
    return path;
}

QString preferencesFile() {
    return underRootOr("Config/preferences.json", standard(QStandardPaths::GenericConfigLocation, ".config") +
                                                      "/" + appFolderName + "/preferences.json");
}

// Returns false only when mkpath fails; the results of the permission changes are ignored.
bool ensureFolder(const QString& path, bool privateToUser) {
    QDir dir(path);
    if (!dir.exists()) {
        if (!QDir().mkpath(path)) {
            return false;
        }
        if (privateToUser) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    } else if (privateToUser) {
        // A folder that already exists keeps being private: someone may have loosened it.
        const auto perms = QFile::permissions(path);
        const auto wanted = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Any group or other bit, such as those in mode 0755, triggers a reset to owner-only 0700,
        // while the owner and user bits are tolerated.
        if ((perms & ~(wanted | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser)) != 0) {
            QFile::setPermissions(path, wanted);
        }
    }
    return true;
}

} // namespace AppPaths
