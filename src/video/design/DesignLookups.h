#pragma once

// What the design screen shows at this moment: the main camera and the other cameras, the speakers of the
// transcript, the block at the playhead with its caption text, and the topic title that the exported video
// would show at the playhead. Plain functions of the project and the playhead; they keep nothing.
//
// Also the small number helpers of the screen: the minutes-and-seconds text of a time and the whole
// percentage of a fraction, both safe for values that are not finite or far out of range.

#include "model/CorvaleProject.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace DesignLookups {

// The first video track: the main camera.
std::optional<VideoTrack> primaryVideo(const CorvaleProject& project);
// Every video track after the first, in project order.
QList<VideoTrack> overlayCandidateVideos(const CorvaleProject& project);
// The camera of a focus region (or of any optional track id): the first track with that id, otherwise the
// main camera; nothing when the project has no video.
std::optional<VideoTrack> cameraFor(const CorvaleProject& project, const std::optional<QUuid>& trackID);
// Each non-empty speaker name once, in order of first appearance (deleted blocks included).
QStringList detectedSpeakers(const CorvaleProject& project);
// The engine's current block when it names an existing kept block; otherwise the first kept block whose span
// holds `sourceTime` (start inclusive, end exclusive).
std::optional<TranscriptBlock> currentBlock(const CorvaleProject& project, const QUuid& playerBlockID,
                                            double sourceTime);
// At least one speech block has text other than white space.
bool hasAnySpeechText(const CorvaleProject& project);
// The trimmed text of a speech block at the playhead; "" when the project has speech text but none here;
// nothing when the project has no speech text at all (the preview then shows its sample caption).
std::optional<QString> currentTelopText(const CorvaleProject& project,
                                        const std::optional<TranscriptBlock>& current);
// The title of the latest topic started at `sourceTime` (1 ms tolerance), while the title is held.
std::optional<QString> currentTopicTitle(const CorvaleProject& project, double sourceTime);

// Emphasis words are equal when their texts are: case and inner spaces count, canonically equivalent
// spellings (a precomposed letter and its decomposed form) are the same word.
bool sameEmphasisWord(const QString& a, const QString& b);
// The list holds a word equal to `word`.
bool hasEmphasisWord(const QStringList& words, const QString& word);

// "m:ss" of a time in seconds; negative, non-finite and absurd times read as 0.
QString timestamp(double seconds);
// The whole percentage of a fraction, truncated and kept within 0…100 (not finite: 0).
int percent(double fraction);
// A rotation as whole degrees, the fraction dropped toward zero, with the degree sign ("-45°" for -45.7).
QString degrees(double rotation);
// A value kept within [low, high]; not finite gives `fallback`.
double clampFinite(double value, double low, double high, double fallback);

} // namespace DesignLookups
