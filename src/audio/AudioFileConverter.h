#pragma once

// Turning any audio file we can read into a 24-bit PCM WAV at a given sample rate, mono or stereo.
//
// Sounds and music that enter a project pass through here so that their frames can be copied one for one
// into the programme at the main recording's rate. A mono source stays mono; any other becomes stereo:
// a stereo source keeps its two channels, a source with more channels keeps its first two (the front
// left and right of the usual layouts), nothing is mixed in from the others.
//
// The WAV is written beside `destination` under a temporary name and renamed over it when whole, so a
// failure leaves an earlier file at `destination` as it was.
//
// Failures are thrown: MediaError for an unreadable source, a read error anywhere in it (never taken for
// its end), and write errors; DomainError of the domain "Corvale" with code 10 for the converter's own
// failures ("コンバーターを初期化できません", "変換に失敗しました", "バッファを確保できません").

#include <QString>

namespace AudioFileConverter {

// The code of the converter's own errors in the domain ErrorDomains::corvale.
inline constexpr int errorCode = 10;

// Returns the duration of the written file: frames written ÷ sampleRate.
double convertToWav(const QString& source, const QString& destination, double sampleRate);

} // namespace AudioFileConverter
