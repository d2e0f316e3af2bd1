#pragma once

// Pictures made in a test: encoded QImages, and covers made to be hard on
// a decoder.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

#include <string>

namespace rivano::test {

inline QByteArray EncodeImage(const QImage& image, const char* format, bool progressive = false) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

inline std::string Encode(const QImage& image, const char* format) {
    return EncodeImage(image, format).toStdString();
}

inline QImage Flat(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A flat progressive JPEG whose last scan stands `times` times over: each
// copy makes the decoder pass over every block of the picture once more.
inline QByteArray ScanRepeatJpeg(int side, int times) {
    const QByteArray bytes = EncodeImage(Flat({side, side}, QColor(40, 90, 160)), "jpeg", true);
    const qsizetype lastScan = bytes.lastIndexOf("\xFF\xDA");
    const qsizetype end = bytes.lastIndexOf("\xFF\xD9");
    const QByteArray scan = bytes.mid(lastScan, end - lastScan);
    QByteArray out = bytes.left(end);
    out.reserve(out.size() + scan.size() * times + 2);
    for (int i = 0; i < times; ++i) out += scan;
    return out + "\xFF\xD9";
}

}  // namespace rivano::test
