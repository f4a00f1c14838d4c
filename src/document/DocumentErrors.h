#pragma once

// The errors of the project document and the library.
//
// The document's and library's own failures have the domain "Corvale" and a code the callers tell apart
// (20 video import, 21 to 24 design images, 30 and 31 noise cut, 40 to 42 level flattening; 30 to 32 for a
// project made from a media file). Failures of the file system carry the domain "CorvaleFile" and a
// Japanese sentence naming what could not be done, with the system's reason in userInfo["reason"].

#include "platform/DomainError.h"

#include <QString>

namespace DocumentErrors {

inline const QString fileDomain = QStringLiteral("CorvaleFile");

enum class FileCode {
    readFailed = 1,
    writeFailed = 2,
    copyFailed = 3,
    folderFailed = 4,
    corruptPackage = 5,
    decodeFailed = 6,
    encodeFailed = 7,
    unsafeName = 8,
    packageExists = 9,
    mediaFailed = 10,
};

// An error of the "Corvale" domain.
DomainError corvale(int code, const QString& text);
// A failure of the file system: `text` is the sentence the user reads, `reason` the system's own words.
DomainError file(FileCode code, const QString& text, const QString& reason = {});

// The save-first texts of the media operations.
QString saveFirstText();         // "先にプロジェクトを保存してください"
QString saveFirstWithKeysText(); // "先にプロジェクトを保存してください(Ctrl+S)。"

} // namespace DocumentErrors
