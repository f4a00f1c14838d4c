// Qt's image allocation limit is one number for the whole process: readers on several threads, each with a
// limit of its own, must each be held to their own, and a size an image merely states must not be decoded
// past the reader's limit.

#include "platform/BoundedImageRead.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

// Its own namespace: the build compiles test files in groups, and names here stay this file's.
namespace bounded_image_read_test {

QByteArray png(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

quint32 crc32(const char* data, int length) {
    quint32 crc = 0xffffffffu;
    for (int i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// A small PNG whose header states another size (with the header's checksum made right for it).
QByteArray pngStating(const QSize& stated) {
    QByteArray bytes = png(QSize(8, 8));
    // Signature (8), then the header chunk: length (4), "IHDR" (4), width, height, ..., checksum.
    qToBigEndian<quint32>(quint32(stated.width()), bytes.data() + 16);
    qToBigEndian<quint32>(quint32(stated.height()), bytes.data() + 20);
    qToBigEndian<quint32>(crc32(bytes.constData() + 12, 17), bytes.data() + 29);
    return bytes;
}

QImage readWithin(const QByteArray& bytes, int limitMB) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return BoundedImageRead::read(reader, limitMB);
}

TEST(BoundedImageRead, eachReaderIsHeldToItsOwnLimitWhileOthersReadAtTheSameTime) {
    // 1500 × 1500 at four bytes a pixel: 8.6 MB, within 16 and past 4.
    const QByteArray picture = png(QSize(1500, 1500));
    ASSERT_FALSE(readWithin(picture, 16).isNull());
    ASSERT_TRUE(readWithin(picture, 4).isNull());

    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            const bool roomy = t % 2 == 0;
            for (int i = 0; i < 40; ++i) {
                if (readWithin(picture, roomy ? 16 : 4).isNull() == roomy) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0) << "a reader decoded under another reader's limit";
    EXPECT_EQ(QImageReader::allocationLimit(), BoundedImageRead::processLimitMB)
        << "the process-wide limit is left as it was set";
}

TEST(BoundedImageRead, aStatedSizePastTheLimitIsNotDecoded) {
    const struct {
        QSize stated;
        int limitMB;
        bool decodes;
    } cases[] = {
        {{8, 8}, 1, true},
        {{1024, 1024}, 4, true},      // exactly the limit
        {{1025, 1024}, 4, false},     // one column past it
        {{30000, 30000}, 256, false}, // 3.6 GB stated by 100 bytes
        {{8, 8}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.stated.width() << "x" << c.stated.height() << " in " << c.limitMB);
        // What must decode is a whole picture; what must not only states its size.
        const QByteArray bytes = c.decodes || c.stated == QSize(8, 8) ? png(c.stated) : pngStating(c.stated);
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "png");
        ASSERT_EQ(reader.size(), c.stated);
        const QImage image = BoundedImageRead::read(reader, c.limitMB);
        if (c.decodes) {
            EXPECT_EQ(image.size(), c.stated);
        } else {
            EXPECT_TRUE(image.isNull());
        }
    }
}

} // namespace bounded_image_read_test
