// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: writes the icon's pixels into a C++ source, so that the program shows its icon
// without an image reader at its start. They are the pixels that X would be sent from pixmaps
// made of the PNG files: decoded, premultiplied for the pixmap, and back to plain ARGB.
//     icon_pixels OUTPUT.cpp FILE.png...
#include <QFile>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: icon_pixels OUTPUT.cpp FILE.png...\n");
        return 2;
    }
    QByteArray arrays, table;
    for (int i = 2; i < argc; ++i) {
        const QImage image = QImage(QString::fromLocal8Bit(argv[i]), "png")
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                 .convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) {
            std::fprintf(stderr, "icon_pixels: cannot read %s as PNG\n", argv[i]);
            return 1;
        }
        arrays += "const std::uint32_t kPixels" + QByteArray::number(i) + "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                arrays += ((x + y * image.width()) % 8 ? " 0x" : "\n    0x") + QByteArray::number(row[x], 16) + ',';
        }
        arrays += "\n};\n";
        table += "    {" + QByteArray::number(image.width()) + ", " + QByteArray::number(image.height()) +
                 ", kPixels" + QByteArray::number(i) + "},\n";
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    const QByteArray text = "// Written by icon_pixels from the icon's PNG files at build time.\n"
                            "#include \"identity/icon_pixels.h\"\n\nnamespace identity {\nnamespace {\n" +
                            arrays + "const IconPixels kSizes[] = {\n" + table +
                            "};\n}  // namespace\n\nstd::span<const IconPixels> iconPixels() { return kSizes; }\n\n"
                            "}  // namespace identity\n";
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) {
        std::fprintf(stderr, "icon_pixels: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
