/*
 * Opens the file with libavformat, reads its stream information, then walks the streams once: it
 * counts picture streams (cover art left out) and sound streams, and takes the size of the first
 * picture stream and the channel count and rate of the first sound stream. The context is closed
 * on every way out after a successful open.
 */
#include "document/MediaProbe.h"

#include <QFile>
#include <cstdlib>

extern "C" {
#include <libavformat/avformat.h>
}

namespace MediaProbe {

MediaProbeResult probe(const QString& path) {
    MediaProbeResult result;
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        return result;
    }
    // A file that opens but whose streams cannot be read counts as not opened, and the context is
    // closed here.
    if (avformat_find_stream_info(context, nullptr) < 0) {
        avformat_close_input(&context);
        return result;
    }
    result.opened = true;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            // The post-increment makes only the first counted stream of each kind fill the fields;
            // later ones add to the count alone.
            if (result.videoStreams++ == 0) {
                result.width = std::abs(par->width);
                result.height = std::abs(par->height);
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (result.audioStreams++ == 0) {
                result.audioChannels = par->ch_layout.nb_channels;
                result.sampleRate = par->sample_rate;
            }
        }
    }
    avformat_close_input(&context);
    return result;
}

} // namespace MediaProbe
