#pragma once

// How an edited project becomes a video file: shape, fitting, burned-in captions, resolution, picture and
// sound quality, codec; and the numbers derived from them (output size, bit rates, size estimate).

#include "model/JsonRecord.h"

#include <QSizeF>

struct VideoExportOptions {
    enum class Aspect { landscape, portrait, square };
    enum class Layout {
        fill, // the camera picture covers the frame and is cropped
        fit,  // the whole camera picture is visible, with black bars
    };
    enum class Resolution { p720, p1080, p2160 };
    enum class Quality { light, standard, high };
    enum class AudioQuality { standard, high };
    enum class Codec { h264, hevc };

    Aspect aspect = Aspect::landscape;
    Layout layout = Layout::fill;
    bool captions = true; // burn the block captions into the picture
    Resolution resolution = Resolution::p1080;
    Quality quality = Quality::standard;
    AudioQuality audio = AudioQuality::standard;
    Codec codec = Codec::h264;

    // Base size of the aspect times the resolution factor, rounded, at least 2 and even.
    QSizeF outputSize() const;
    // Bits per second: quality factor × base rate of the resolution × codec factor, truncated.
    qint64 videoBitrate() const;
    // AAC bits per second of the sound quality.
    static qint64 audioBitrate(AudioQuality audio);
    // Video and audio streams only (no container overhead); never negative.
    qint64 estimatedBytes(double durationSeconds) const;

    static VideoExportOptions fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const VideoExportOptions&, const VideoExportOptions&) = default;
};

template <> struct JsonEnumCases<VideoExportOptions::Aspect> {
    static constexpr std::array names{"landscape", "portrait", "square"};
};
template <> struct JsonEnumCases<VideoExportOptions::Layout> {
    static constexpr std::array names{"fill", "fit"};
};
template <> struct JsonEnumCases<VideoExportOptions::Resolution> {
    static constexpr std::array names{"p720", "p1080", "p2160"};
};
template <> struct JsonEnumCases<VideoExportOptions::Quality> {
    static constexpr std::array names{"light", "standard", "high"};
};
template <> struct JsonEnumCases<VideoExportOptions::AudioQuality> {
    static constexpr std::array names{"standard", "high"};
};
template <> struct JsonEnumCases<VideoExportOptions::Codec> {
    static constexpr std::array names{"h264", "hevc"};
};
