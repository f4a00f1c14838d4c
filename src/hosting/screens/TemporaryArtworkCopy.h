#pragma once

// The copy of an artwork image the user chose, kept in the private temporary folder until it has been
// uploaded.
//
// The chosen file is copied at once (the original may move or vanish before the save), under the name
// "artwork-", a new UUID, "." and the chosen file's extension reduced to letters and digits. The copy is
// removed when the last holder lets it go: after a successful upload, when another image is chosen, or
// when the dashboard closes (a save still running keeps it until it ends).
//
// Threads: any; one holder at a time per copy.

#include <QString>
#include <memory>

class TemporaryArtworkCopy {
public:
    // The largest image file that is copied.
    static constexpr qint64 maximumBytes = 50LL * 1024 * 1024;

    // Nothing when `source` is not a readable file within the size limit or cannot be copied.
    static std::shared_ptr<TemporaryArtworkCopy> make(const QString& source);
    ~TemporaryArtworkCopy();
    TemporaryArtworkCopy(const TemporaryArtworkCopy&) = delete;
    TemporaryArtworkCopy& operator=(const TemporaryArtworkCopy&) = delete;

    const QString& path() const { return m_path; }

private:
    explicit TemporaryArtworkCopy(QString path) : m_path(std::move(path)) {}
    QString m_path;
};
