#pragma once

// What a media file holds: how many picture and sound streams, the picture size of the first picture
// stream and the channel layout of the first sound stream. Read with libavformat; nothing is decoded.
//
// Cover art inside an audio file is not a picture stream. Threads: any thread.

#include <QString>

struct MediaProbeResult {
    bool opened = false;  // false when the file is not a media file FFmpeg can open
    int videoStreams = 0; // picture streams, cover art excluded
    int audioStreams = 0;
    int width = 0; // first picture stream as stored (no rotation applied); 0 when unknown
    int height = 0;
    int audioChannels = 0; // first sound stream; 0 when unknown
    int sampleRate = 0;    // first sound stream; 0 when unknown
};

namespace MediaProbe {

MediaProbeResult probe(const QString& path);

} // namespace MediaProbe
