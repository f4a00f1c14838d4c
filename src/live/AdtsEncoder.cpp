/*
 * Wraps FFmpeg's AAC encoder. The constructor checks the rate, opens the codec and allocates one
 * planar float frame of the codec's frame size. encode() copies incoming samples into that frame
 * until it is full, then sendFrame() submits it and drains every ready packet, putting an ADTS
 * header in front of each. release() frees the three FFmpeg objects, both on constructor failure
 * and in the destructor.
 */
#include "live/AdtsEncoder.h"

#include "live/StreamProtocol.h"
#include "platform/DomainError.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace {

DomainError encoderError(const QString& detail) {
    return DomainError(QStringLiteral("LiveBroadcast"), 2, StreamProtocol::Text::encoder,
                       QVariantMap{{QStringLiteral("detail"), detail}});
}

} // namespace

AdtsEncoder::AdtsEncoder(double sampleRate)
    : m_sampleRate(sampleRate), m_sampleRateIndex(StreamProtocol::adtsSampleRateIndex(sampleRate)) {
    // The rate, truncated to an integer, must equal the table entry at its own index, so only the
    // exact rates in that table are accepted.
    const int rate = int(sampleRate);
    if (rate != StreamProtocol::sampleRates[size_t(m_sampleRateIndex)]) {
        throw encoderError(QStringLiteral("sample rate %1 is not an AAC rate").arg(sampleRate));
    }
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        throw encoderError(QStringLiteral("no AAC encoder"));
    }
    m_codec = avcodec_alloc_context3(codec);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_codec || !m_frame || !m_packet) {
        // The destructor does not run when a constructor throws, so whatever was allocated is
        // freed here before throwing.
        release();
        throw encoderError(QStringLiteral("out of memory"));
    }
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = rate;
    av_channel_layout_default(&m_codec->ch_layout, channels);
    m_codec->bit_rate = bitRate;
    m_codec->profile = FF_PROFILE_AAC_LOW;
    m_codec->time_base = AVRational{1, rate};
    int r = avcodec_open2(m_codec, codec, nullptr);
    if (r < 0) {
        release();
        throw encoderError(QStringLiteral("avcodec_open2 failed (%1)").arg(r));
    }
    // Some encoders report a frame size of 0; 1024 samples is used then.
    m_frameSize = m_codec->frame_size > 0 ? m_codec->frame_size : 1024;
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    m_frame->sample_rate = rate;
    m_frame->nb_samples = m_frameSize;
    av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
    if ((r = av_frame_get_buffer(m_frame, 0)) < 0) {
        release();
        throw encoderError(QStringLiteral("av_frame_get_buffer failed (%1)").arg(r));
    }
}

AdtsEncoder::~AdtsEncoder() {
    release();
}

void AdtsEncoder::release() {
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

bool AdtsEncoder::encode(const float* samples, int frames, QByteArray& out) {
    bool ok = true;
    int offset = 0;
    while (offset < frames) {
        // Only at the start of a frame: the encoder may still hold the previous buffer. On failure
        // the rest of the block is dropped and m_filled stays 0.
        if (m_filled == 0 && av_frame_make_writable(m_frame) < 0) {
            return false;
        }
        // With a frame size of 1024, 1000 samples already filled and a block of 100: 24 complete
        // the frame, it is sent, and the remaining 76 start the next one.
        const int n = std::min(frames - offset, m_frameSize - m_filled);
        std::memcpy(reinterpret_cast<float*>(m_frame->data[0]) + m_filled, samples + offset,
                    size_t(n) * sizeof(float));
        m_filled += n;
        offset += n;
        if (m_filled == m_frameSize) {
            // A failed frame is recorded but the loop goes on, so later frames in the same block
            // are still encoded.
            ok = sendFrame(out) && ok;
        }
    }
    return ok;
}

bool AdtsEncoder::sendFrame(QByteArray& out) {
    m_frame->pts = m_pts;
    // The time base is 1/rate, so pts counts samples: the first frame is 0, the second 1024.
    m_pts += m_filled;
    m_filled = 0;
    if (avcodec_send_frame(m_codec, m_frame) < 0) {
        return false;
    }
    for (;;) {
        const int r = avcodec_receive_packet(m_codec, m_packet);
        // EAGAIN means the encoder needs more input before it can give another packet; this is the
        // normal end of draining.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
            return true;
        }
        if (r < 0) {
            return false;
        }
        // Packets that are empty or longer than maxPacketBytes are not written and are not
        // counted.
        if (m_packet->size > 0 && m_packet->size <= StreamProtocol::maxPacketBytes) {
            const auto header = StreamProtocol::adtsHeader(m_packet->size, m_sampleRateIndex, channels);
            out.append(reinterpret_cast<const char*>(header.data()), qsizetype(header.size()));
            out.append(reinterpret_cast<const char*>(m_packet->data), m_packet->size);
            ++m_packets;
        }
        av_packet_unref(m_packet);
    }
}
