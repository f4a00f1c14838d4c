/*
 * Finds a camera file's offset from clap times: estimateOffset sorts the recording's claps,
 * detects the camera's with the detector's default config, and passes both lists to offsetOfClaps,
 * which subtracts the first claps and rejects a disagreeing second pair.
 */
#include "video/export/ClapSync.h"

#include "audio/ClapDetector.h"

#include <algorithm>
#include <cmath>

namespace ClapSync {

std::optional<double> offsetOfClaps(const QList<double>& camera, const QList<double>& recording) {
    if (camera.isEmpty() || recording.isEmpty())
        return std::nullopt;
    const double offset = camera[0] - recording[0];
    // Camera 3.0, 5.0 against recording 1.0, 3.2 gives offset 2.0 but a second difference of 1.8,
    // which is 0.2 away, so no offset.
    if (camera.size() >= 2 && recording.size() >= 2 &&
        std::abs((camera[1] - recording[1]) - offset) > pairTolerance)
        return std::nullopt;
    return offset;
}

std::optional<double> estimateOffset(const QString& videoPath, const QList<double>& recordingClapTimes) {
    if (recordingClapTimes.isEmpty())
        return std::nullopt;
    QList<double> recording = recordingClapTimes;
    std::sort(recording.begin(), recording.end());
    // The same settings as the editor's clap markers (ClapDetector's defaults).
    const std::vector<double> found = ClapDetector::detectClaps(videoPath, ClapDetector::Config{});
    return offsetOfClaps(QList<double>(found.begin(), found.end()), recording);
}

} // namespace ClapSync
