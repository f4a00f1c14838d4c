#pragma once

// Mono AAC-LC at 96 kbit/s from FFmpeg's own encoder, each packet put behind our 7-byte ADTS header.
//
// Design note
// - Samples arrive in blocks of any length; the encoder takes them 1024 at a time and keeps its state from
//   one block to the next (the stream is never ended while live, so nothing is flushed between blocks).
// - encode() appends whole ADTS frames to the caller's byte run; a block that completes no AAC frame adds
//   nothing. The run is ready to send as it stands: no other framing, metadata or header.
// - One encoder per broadcast, used by one thread at a time (the broadcast's encoder thread).

#include <QByteArray>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class AdtsEncoder {
public:
    static constexpr int bitRate = 96000;
    static constexpr int channels = 1;

    // Throws DomainError (the encoder's text) when the encoder cannot be made for this sample rate.
    explicit AdtsEncoder(double sampleRate);
    ~AdtsEncoder();
    AdtsEncoder(const AdtsEncoder&) = delete;
    AdtsEncoder& operator=(const AdtsEncoder&) = delete;

    double sampleRate() const { return m_sampleRate; }
    int sampleRateIndex() const { return m_sampleRateIndex; }
    // Packets made so far.
    qint64 packetCount() const { return m_packets; }

    // Encodes `frames` mono samples; appends the ADTS frames that came out to `out`. Returns false when the
    // encoder failed (the block is then lost; later blocks are tried again).
    bool encode(const float* samples, int frames, QByteArray& out);

private:
    bool sendFrame(QByteArray& out);
    void release();

    double m_sampleRate;
    int m_sampleRateIndex;
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_frameSize = 1024;
    int m_filled = 0;
    qint64 m_pts = 0;
    qint64 m_packets = 0;
};
