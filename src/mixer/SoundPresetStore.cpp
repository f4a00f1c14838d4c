/*
 * Keeps the sound library as a list in the preferences plus one copied file per entry in the
 * library folder, with no cache in memory. add() copies the source to a hidden partial file,
 * renames it into place and only then appends the entry, so a failed step leaves neither a stray
 * file nor an entry without its file. remove() drops the file and every entry with the same id.
 * The bundled effects are found through an ordered list of candidate folders, which tests can
 * override. They are seeded once per user behind a preference flag.
 */
#include "mixer/SoundPresetStore.h"

#include "document/DocumentErrors.h"
#include "model/StoredList.h"
#include "platform/AppPaths.h"
#include "platform/FileSafety.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef ZS_CC0_SOUNDS_BUILD_DIR
// An empty default makes the last candidate be skipped when the build does not define the folder.
#define ZS_CC0_SOUNDS_BUILD_DIR ""
#endif

namespace SoundPresetStore {

namespace {

QString& overriddenFolder() {
    // Function-local static: the override lasts for the process and starts empty, which means no
    // override.
    static QString folder;
    return folder;
}

QString copyError() {
    return QStringLiteral("効果音ファイルをコピーできませんでした。");
}

} // namespace

QString directory() {
    const QString dir = AppPaths::applicationSupportFolder() + QStringLiteral("/SoundPresets");
    // Creating the folder at every call lets add() copy into the returned path without its own
    // check.
    AppPaths::ensureFolder(dir);
    return dir;
}

QList<SoundPreset> load() {
    return StoredList::load<SoundPreset>(listKey);
}

bool save(const QList<SoundPreset>& presets) {
    return StoredList::save(listKey, presets);
}

std::optional<QString> filePath(const SoundPreset& preset) {
    // pathInside decides; a stored name that leads outside the folder yields nothing, and remove()
    // then deletes no file.
    return FileSafety::pathInside(directory(), preset.fileName);
}

SoundPreset add(const QString& sourcePath, const QString& name, SoundPresetKind kind) {
    const QString extension = QFileInfo(sourcePath).suffix();
    // A fresh UUID stem keeps file names independent of the preset id. The extension is taken
    // unchanged from the source path, and safeFileName then checks it.
    const QString stem = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The extension is outside text: the whole name is reduced to one safe name.
    const QString fileName =
        FileSafety::safeFileName(extension.isEmpty() ? stem : stem + "." + extension, stem);

    SoundPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = name;
    preset.kind = kind;
    preset.fileName = fileName;

    const QString folder = directory();
    const QString target = folder + "/" + fileName;
    // The copy goes to a dot-prefixed partial name first, so the final name appears only once the
    // copy is complete. A stale partial file is removed first because QFile::copy does not
    // overwrite.
    const QString partial = folder + "/." + fileName + ".partial";
    QFile::remove(partial);
    QFile source(sourcePath);
    // The isFile check refuses folders and missing paths before any copy is made.
    if (!QFileInfo(sourcePath).isFile() || !source.copy(partial)) {
        QFile::remove(partial);
        throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed, copyError(), source.errorString());
    }
    // QFile::rename fails when the target exists. On any failure the partial copy is deleted
    // before the throw.
    if (!QFile::rename(partial, target)) {
        QFile::remove(partial);
        throw DocumentErrors::file(DocumentErrors::FileCode::copyFailed, copyError(),
                                   QStringLiteral("rename failed"));
    }
    // The list is read again just before the write, so entries stored since the last read are
    // kept.
    QList<SoundPreset> list = load();
    list.append(preset);
    if (!save(list)) {
        // Deletes the copy, so that a failed list write leaves no file without an entry.
        QFile::remove(target);
        throw DocumentErrors::file(DocumentErrors::FileCode::writeFailed,
                                   QStringLiteral("効果音の一覧を保存できませんでした。"));
    }
    return preset;
}

void remove(const SoundPreset& preset) {
    if (const auto path = filePath(preset)) {
        // A failed delete is ignored, and the entry is dropped anyway.
        QFile::remove(*path);
    }
    QList<SoundPreset> list = load();
    list.removeIf([&](const SoundPreset& p) { return p.id == preset.id; });
    // The result of save() is dropped; remove() reports nothing.
    save(list);
}

const QList<BundledSound>& bundledSounds() {
    static const QList<BundledSound> sounds{
        {QStringLiteral("pon"), QStringLiteral("ポン")},
        {QStringLiteral("confirm"), QStringLiteral("確定")},
        {QStringLiteral("select"), QStringLiteral("選択")},
        {QStringLiteral("click"), QStringLiteral("クリック")},
        {QStringLiteral("chime"), QStringLiteral("チャイム")},
        {QStringLiteral("question"), QStringLiteral("問いかけ")},
        {QStringLiteral("gong"), QStringLiteral("ゴング")},
        {QStringLiteral("error"), QStringLiteral("エラー")},
        {QStringLiteral("whoosh_up"), QStringLiteral("ヒュン↑")},
        {QStringLiteral("whoosh_down"), QStringLiteral("ヒュン↓")},
    };
    return sounds;
}

QString bundledSoundsFolder() {
    if (!overriddenFolder().isEmpty()) {
        return overriddenFolder();
    }
    // Candidates are tried in the order they are appended. The first existing folder wins and is
    // returned absolute, which resolves a relative environment value or the ../share path.
    QStringList candidates;
    const QString fromEnvironment = qEnvironmentVariable("ZS_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty()) {
        candidates << fromEnvironment + QStringLiteral("/CC0Sounds");
    }
    // applicationDirPath() needs a QCoreApplication instance; without one, this candidate is left
    // out.
    if (QCoreApplication::instance()) {
        candidates << QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../share/zephil-studio/CC0Sounds");
    }
    const QString system =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("zephil-studio/CC0Sounds"),
                               QStandardPaths::LocateDirectory);
    if (!system.isEmpty()) {
        candidates << system;
    }
    candidates << QStringLiteral(ZS_CC0_SOUNDS_BUILD_DIR);
    for (const QString& c : candidates) {
        // Empty entries, such as an undefined build folder, are skipped.
        if (!c.isEmpty() && QFileInfo(c).isDir()) {
            return QDir(c).absolutePath();
        }
    }
    return {};
}

void setBundledSoundsFolder(const QString& folder) {
    overriddenFolder() = folder;
}

void seedDefaultsIfNeeded() {
    Preferences& prefs = Preferences::shared();
    // A missing flag reads as not seeded.
    if (prefs.boolValue(seededKey).value_or(false)) {
        return;
    }
    const QString folder = bundledSoundsFolder();
    for (const BundledSound& sound : bundledSounds()) {
        // The check sits inside the loop, so an empty folder ends seeding before any row is added.
        // The flag below is still set.
        if (folder.isEmpty()) {
            break;
        }
        const QString resource = folder + "/" + sound.resourceName + QStringLiteral(".m4a");
        // A missing file skips only that row.
        if (!QFileInfo(resource).isFile()) {
            continue;
        }
        try {
            // Each row goes through add(), so each row does its own read, append and write of the
            // stored list.
            add(resource, sound.displayName, SoundPresetKind::soundEffect);
        } catch (const DomainError&) {
            // That row only; the next one follows.
        }
    }
    prefs.setBool(seededKey, true);
}

} // namespace SoundPresetStore
