#pragma once

// Failures of reading and writing audio files.
//
// Every failure of the media layer is a MediaError: a DomainError of the domain "Corvale.Media" whose text
// is what the user sees. userInfo["path"] holds the file and userInfo["reason"] the library's own words,
// for the log and for whoever classifies the error. A full disk has a text of its own that names no file:
// the file being written is often a temporary one the user never sees.

#include "platform/DomainError.h"

#include <cstdint>

namespace ErrorDomains {
inline const QString media = QStringLiteral("Corvale.Media");
} // namespace ErrorDomains

enum class MediaErrorCode {
    openFailed = 1,  // the file is missing, unreadable or holds no audio we can decode
    readFailed = 2,  // reading or decoding failed in the middle of the file
    writeFailed = 3, // creating, writing or closing an output file failed
    unsupported = 4, // a format or setting we cannot write
    invalidArgument = 5,
    diskFull = 6, // an output file could not be written: the disk (or the user's quota) is full
};

class MediaError : public DomainError {
public:
    MediaError(MediaErrorCode code, const QString& path, const QString& reason);

    // A file that states more channels than the application reads (`limit`): an open failure whose text
    // says why.
    static MediaError tooManyChannels(const QString& path, int channels, int limit);
    // A file whose header states a length (`frames`) its size cannot hold: an open failure whose text says
    // the file is damaged.
    static MediaError lengthBeyondFile(const QString& path, int64_t frames);

    MediaErrorCode mediaCode() const { return static_cast<MediaErrorCode>(code()); }
    QString path() const { return userInfo().value(QStringLiteral("path")).toString(); }
    QString reason() const { return userInfo().value(QStringLiteral("reason")).toString(); }

private:
    MediaError(MediaErrorCode code, const QString& path, const QString& reason, const QString& text);
};

// FFmpeg's own words for one of its error codes: the reason a media failure carries.
QString ffmpegErrorText(int code);

// The failure to write `path`: diskFull when `systemError` (an errno value; 0 when unknown) says there
// is no room left, or when the disk that holds `path` has (next to) no room left; writeFailed otherwise.
MediaError writeFailure(const QString& path, const QString& reason, int systemError = 0);
