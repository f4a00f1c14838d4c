#pragma once

// The mixer settings of one input channel.

#include "model/JsonRecord.h"

#include <QList>
#include <QString>
#include <optional>

struct ChannelStrip {
    int index = 0;     // 0-based input channel; also the strip's identity
    QString name;      // shown for the channel
    double trim = 1.0; // linear input trim
    double gain = 1.0; // linear fader gain
    double pan = 0.0;  // −1 left … 0 centre … +1 right
    bool isMuted = false;
    bool isSolo = false;
    double eqBass = 0.0;                 // dB, low band
    double eqMid = 0.0;                  // dB, middle band
    double eqTreble = 0.0;               // dB, high band
    std::optional<double> denoiseAmount; // fraction; absent: never chosen

    // The strips assumed wherever none are stored: "L"/"R" for two channels; four audible microphones,
    // six muted channels and a muted main pair for twelve; "CH n" otherwise. A negative count gives none.
    static QList<ChannelStrip> defaultStrips(int channelCount);

    static ChannelStrip fromJson(const JsonObjectReader& r);
    void toJson(JsonObjectWriter& w) const;
    friend bool operator==(const ChannelStrip&, const ChannelStrip&) = default;
};
