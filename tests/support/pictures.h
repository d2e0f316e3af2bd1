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

// An animated GIF of `frames` frames on a logical screen of `side` pixels
// square, each frame a single pixel: a few dozen bytes that a decoder
// turns into a full screen of pixels for every frame.
inline QByteArray HugeScreenGif(int side, int frames) {
    QByteArray gif("GIF89a");
    auto put16 = [&](int v) {
        gif.append(static_cast<char>(v & 0xff));
        gif.append(static_cast<char>((v >> 8) & 0xff));
    };
    put16(side);
    put16(side);
    gif.append("\x80\x00\x00", 3);                                  // a global table of two colours
    gif.append("\xff\x00\x00\x00\x00\xff", 6);                      // red, blue
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);  // loops for ever
    for (int i = 0; i < frames; ++i) {
        gif.append("\x21\xf9\x04\x00\x02\x00\x00\x00", 8);  // 20 ms a frame
        gif.append("\x2c", 1);
        put16(0);
        put16(0);
        put16(1);
        put16(1);
        gif.append("\x00", 1);
        // LZW of one pixel of colour 0 with two-bit codes: clear, 0, end.
        gif.append("\x02\x02\x44\x01\x00", 5);
    }
    gif.append("\x3b", 1);
    return gif;
}

}  // namespace rivano::test
