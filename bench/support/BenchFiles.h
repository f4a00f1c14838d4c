#pragma once

// Input files that benchmarks make once per run.

#include <QString>
#include <functional>
#include <vector>

namespace BenchFiles {

// A folder of this run under the working folder, removed when the program ends.
QString folder();

// Fills one second of interleaved frames (rate × channels samples) for second `second`.
using SecondFill = std::function<void(int second, std::vector<float>& interleaved)>;

// Writes `seconds` seconds at `rate` with `channels` channels to `path` in the libsndfile `format`, second
// by second from `fill`; stops the program when the file cannot be written.
QString writeAudio(const QString& path, int rate, int channels, int seconds, int format,
                   const SecondFill& fill);

} // namespace BenchFiles
