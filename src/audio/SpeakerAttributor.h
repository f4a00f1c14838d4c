#pragma once

// Naming the speaker of each transcript block of a multi-microphone recording: everyone speaks into their
// own microphone channel, so the channel with the most energy during a block is the speaker.
//
// The file is read once in blocks of 131072 frames and reduced to one RMS per channel per 4096-sample
// window (about 85 ms at 48 kHz); a remainder shorter than a window at the end is dropped. Only speech
// blocks are named (deleted ones too); silence and sound blocks are left as they are.
//
// A name always belongs to its own channel: `channelNames[k]` names `micChannels[k]`, also when some of
// the given channels do not exist in the file (they are left out without shifting the names after them).

#include "model/TranscriptBlock.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace SpeakerAttributor {

// Returns the blocks (same order and count) with `speaker` set where a channel was found to be loudest
// and has a name. Fewer than two usable channels, a file too short for one window or a block in silence
// leave the blocks as they are. Throws MediaError when the file cannot be opened or a read fails.
QList<TranscriptBlock> attribute(const QList<TranscriptBlock>& blocks, const QString& audioPath,
                                 const QList<int>& micChannels, const QStringList& channelNames);

} // namespace SpeakerAttributor
