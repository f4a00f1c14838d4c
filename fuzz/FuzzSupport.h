#pragma once

// What every fuzz target shares: a Qt application object and private folders made once, and checks that
// stop the run with a message when the code under test breaks what it promises.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace FuzzSupport {

// Makes the application object and points every XDG folder at a private scratch folder, once per process.
void setUp();

// The input as bytes (no copy).
inline QByteArrayView bytes(const uint8_t* data, std::size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes the input as a media file for the readers: its first byte picks the file name's extension (some
// readers are chosen by it), the rest is the file. `label` names the target in the scratch file's name.
// Empty when the input has no byte at all.
QString writeMediaFile(const uint8_t* data, std::size_t size, const char* label);

// Stops the run, naming what broke (libFuzzer then keeps the input as a finding).
[[noreturn]] void fail(const char* what, const QString& detail = {});

} // namespace FuzzSupport

// A promise of the code under test: when it does not hold, the input is a finding.
#define FUZZ_CHECK(condition, ...)                                                                           \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            FuzzSupport::fail(#condition __VA_OPT__(, ) __VA_ARGS__);                                        \
        }                                                                                                    \
    } while (false)
