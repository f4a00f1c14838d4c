// The media reader on any file: opening fails with the open error or the file reads to its end with a
// clear read error or exactly frameCount() frames of finite samples, and a seek reads the same samples a
// read from the start gave.

#include "FuzzSupport.h"
#include "audio/AudioFileReader.h"
#include "audio/MediaError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// Damaged headers can claim hours of audio; the run looks at the first part only.
constexpr int64_t frameLimit = 48000 * 4;
constexpr int64_t chunk = 4096;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::setUp();
    const QString path = FuzzSupport::writeMediaFile(data, size, "media");
    if (path.isEmpty()) {
        return 0;
    }
    try {
        AudioFileReader reader(path);
        const int channels = reader.channelCount();
        // More channels than the limit are refused when the file is opened, with a text of their own.
        FUZZ_CHECK(channels > 0 && channels <= AudioFileReader::maxChannelCount, QString::number(channels));
        FUZZ_CHECK(std::isfinite(reader.sampleRate()) && reader.sampleRate() > 0);
        const int64_t total = reader.frameCount();
        FUZZ_CHECK(total >= 0);
        std::vector<std::vector<float>> storage(static_cast<std::size_t>(channels),
                                                std::vector<float>(std::size_t{chunk}));
        std::vector<float*> pointers;
        for (auto& c : storage) {
            pointers.push_back(c.data());
        }
        std::vector<float> first; // channel 0 of what was read
        int64_t read = 0;
        while (read < frameLimit) {
            const int64_t n = reader.read(pointers.data(), chunk);
            FUZZ_CHECK(n >= 0 && n <= chunk);
            if (n == 0) {
                break;
            }
            for (int c = 0; c < channels; ++c) {
                for (int64_t i = 0; i < n; ++i) {
                    FUZZ_CHECK(std::isfinite(storage[std::size_t(c)][std::size_t(i)]));
                }
            }
            first.insert(first.end(), storage[0].begin(), storage[0].begin() + n);
            read += n;
        }
        if (read < frameLimit) {
            FUZZ_CHECK(read == total, QStringLiteral("%1 of %2").arg(read).arg(total));
        }
        if (read > 1) {
            const int64_t at = read / 2;
            const int64_t want = std::min<int64_t>(8, read - at);
            reader.seek(at);
            const int64_t n = reader.read(pointers.data(), want);
            FUZZ_CHECK(n == want, QStringLiteral("%1 frames at %2 of %3 read, %4 in the file")
                                      .arg(n)
                                      .arg(at)
                                      .arg(read)
                                      .arg(total));
            for (int64_t i = 0; i < n; ++i) {
                FUZZ_CHECK(storage[0][std::size_t(i)] == first[std::size_t(at + i)],
                           QStringLiteral("seek to %1").arg(at));
            }
        }
    } catch (const MediaError& e) {
        FUZZ_CHECK(!errorText(e).isEmpty());
    }
    QFile::remove(path);
    return 0;
}
