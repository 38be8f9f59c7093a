// SPDX-License-Identifier: GPL-3.0-or-later
// The image list's twelve pictures, and the stored files read from their own headers.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <set>

#include "support.h"

namespace window {
namespace {

constexpr int kHeights[game::kPictures] = {90, 90, 57, 65, 49, 93, 76, 75, 72, 100, 138, 63};

QByteArray stored(int n, int scale) {
    QFile file(ImageList::atScale(ImageList::resourcePath(n), scale));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << n;
    return file.readAll();
}

int byteAt(const QByteArray& b, qsizetype i) { return i < b.size() ? static_cast<unsigned char>(b[i]) : -1; }
int be16(const QByteArray& b, qsizetype i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
int le16(const QByteArray& b, qsizetype i) { return byteAt(b, i + 1) << 8 | byteAt(b, i); }

// JFIF 1.x, baseline (SOF0) with 8-bit samples and three components, of the given size.
void expectBaselineJfif(const QByteArray& b, int width, int height) {
    ASSERT_EQ(be16(b, 0), 0xFFD8);
    ASSERT_EQ(be16(b, 2), 0xFFE0);
    EXPECT_EQ(b.mid(6, 5), QByteArray("JFIF\0", 5));
    EXPECT_EQ(byteAt(b, 11), 1);  // major version
    int frames = 0;
    qsizetype pos = 2;
    while (pos + 4 <= b.size() && byteAt(b, pos) == 0xFF) {
        const int marker = byteAt(b, pos + 1);
        if (marker == 0xDA) break;  // the scan: every frame header comes before it
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            ++frames;
            EXPECT_EQ(marker, 0xC0) << "not baseline";
            EXPECT_EQ(byteAt(b, pos + 4), 8);
            EXPECT_EQ(be16(b, pos + 5), height);
            EXPECT_EQ(be16(b, pos + 7), width);
            EXPECT_EQ(byteAt(b, pos + 9), 3);
        }
        pos += 2 + be16(b, pos + 2);
    }
    EXPECT_EQ(frames, 1);
}

// GIF87a: a global table of 256 colours, exactly one image, not interlaced, and no extension
// blocks at all (so no transparent colour).
void expectPlainGif87a(const QByteArray& b, int width, int height) {
    ASSERT_EQ(b.left(6), "GIF87a");
    EXPECT_EQ(le16(b, 6), width);
    EXPECT_EQ(le16(b, 8), height);
    const int screen = byteAt(b, 10);
    ASSERT_TRUE(screen & 0x80) << "no global colour table";
    EXPECT_EQ(2 << (screen & 7), 256);
    qsizetype pos = 13 + 3 * (2 << (screen & 7));
    int images = 0, extensions = 0;
    auto skipSubBlocks = [&] {
        while (pos < b.size() && byteAt(b, pos) != 0) pos += 1 + byteAt(b, pos);
        ++pos;
    };
    while (pos < b.size() && byteAt(b, pos) != 0x3B) {
        if (byteAt(b, pos) == 0x21) {
            ++extensions;
            pos += 2;
            skipSubBlocks();
        } else {
            ASSERT_EQ(byteAt(b, pos), 0x2C) << "unknown block at " << pos;
            ++images;
            const int flags = byteAt(b, pos + 9);
            EXPECT_FALSE(flags & 0x40) << "interlaced";
            pos += 10 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0) + 1;  // descriptor, table, code size
            skipSubBlocks();
        }
    }
    EXPECT_EQ(byteAt(b, pos), 0x3B) << "no trailer";
    EXPECT_EQ(images, 1);
    EXPECT_EQ(extensions, 0);
}

// How far apart two images of one size are: the mean difference of their colour channels.
double meanDifference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * a.width() * a.height());
}

TEST(ImageList, HoldsTwelveDistinctPicturesThatKeepTheirIdentity) {
    ImageList images;
    std::set<qint64> keys;
    std::set<const CardPicture*> objects;
    for (int n = 1; n <= game::kPictures; ++n) {
        SCOPED_TRACE(n);
        const CardPicture& picture = images.ListImages(n);
        EXPECT_EQ(&images.ListImages(n), &picture);
        EXPECT_EQ(images.picture(game::Face{n}), &picture);
        EXPECT_EQ(picture.size(), QSize(63, kHeights[n - 1]));
        objects.insert(&picture);
        // At each scale the same logical size from that many times the pixels, one image for the
        // whole run, and the same picture: reduced to scale 1 it is all but the image at scale 1.
        const QImage base = picture.atScale(1).toImage().convertToFormat(QImage::Format_RGB32);
        for (int scale = 1; scale <= CardPicture::kScales; ++scale) {
            SCOPED_TRACE(scale);
            const QPixmap& image = picture.atScale(scale);
            EXPECT_EQ(&images.ListImages(n).atScale(scale), &image);
            EXPECT_EQ(image.size(), picture.size() * scale);
            EXPECT_EQ(image.devicePixelRatio(), scale);
            EXPECT_EQ(image.deviceIndependentSize(), QSizeF(picture.size()));
            keys.insert(image.cacheKey());
            const QImage reduced = image.toImage().convertToFormat(QImage::Format_RGB32).scaled(
                base.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            EXPECT_LT(meanDifference(reduced, base), 8.0);
            const int other = n % game::kPictures + 1;
            const QImage otherBase = images.ListImages(other).atScale(1).toImage().convertToFormat(QImage::Format_RGB32);
            const QSize common = base.size().boundedTo(otherBase.size());
            EXPECT_GT(meanDifference(reduced.copy(QRect({0, 0}, common)), otherBase.copy(QRect({0, 0}, common))), 20.0)
                << "looks like picture " << other;
        }
    }
    EXPECT_EQ(keys.size(), 36u);
    EXPECT_EQ(objects.size(), 12u);
    EXPECT_EQ(images.picture(game::Face{}), nullptr);

    // The twelve look different too, in the 53 x 53 corner a player sees.
    std::set<QByteArray> corners;
    for (int n = 1; n <= game::kPictures; ++n) {
        const QImage corner = images.ListImages(n).atScale(1).toImage().copy(0, 0, 53, 53);
        corners.insert(QByteArray(reinterpret_cast<const char*>(corner.constBits()), corner.sizeInBytes()));
    }
    EXPECT_EQ(corners.size(), 12u);
}

// Where a broken installation would leave picture 7: gone, or not a picture at all.
QString missingSeventh(int n) {
    return n == 7 ? QStringLiteral(":/faces/face07-missing.jpg") : ImageList::resourcePath(n);
}
QString garbledSeventh(int n) {
    static const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face07.jpg"));
    if (QFile file(path); !file.exists() && file.open(QIODevice::WriteOnly))
        file.write("\xFF\xD8\xFF\xE0 not a picture");
    return n == 7 ? path : ImageList::resourcePath(n);
}

class BrokenPicture : public ::testing::TestWithParam<ImageList::PathOf> {};

// The start click is the pictures' first need: there a broken one stops the start with a
// message naming it, before the rules write or deal anything.
TEST_P(BrokenPicture, StopsTheStartWithItsName) {
    game::Harness harness;
    const ImageList images(GetParam());
    FrmDuplinca frm(harness.game, images);
    frm.load();
    QSignalSpy failed(&frm, &FrmDuplinca::picturesFailed);
    frm.Command1()->click();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0][0].toString().contains(GetParam()(7))) << failed[0][0].toString().toStdString();
    EXPECT_TRUE(harness.line.sent.empty());
    EXPECT_TRUE(harness.form().Command1.Enabled);
    for (int i = 0; i < game::kSlots; ++i) EXPECT_EQ(harness.form().Picture1[i].Picture, game::Face{}) << i;
    EXPECT_FALSE(images.ListImages(6).isNull());
    EXPECT_TRUE(images.ListImages(7).isNull());
}

INSTANTIATE_TEST_SUITE_P(ImageList, BrokenPicture, ::testing::Values(&missingSeventh, &garbledSeventh),
                         [](const auto& info) { return info.index == 0 ? "Missing" : "Garbled"; });

// With every picture in place, the start click deals.
TEST(ImageList, TheStartClickDealsWhenEveryPictureLoads) {
    TestWindow w;
    w.frm.load();
    w.frm.Command1()->click();
    EXPECT_EQ(w.harness.line.sent, (std::vector<game::Word>{game::Word::Empezado}));
    for (int i = 0; i < game::kSlots; ++i) EXPECT_FALSE(w.frm.Picture1(i)->face()->isNull()) << i;
}

TEST(ImageList, StoresElevenBaselineJpegsAndOnePlainGif87aAtEachScale) {
    for (int scale = 1; scale <= CardPicture::kScales; ++scale) {
        SCOPED_TRACE(scale);
        for (int n = 1; n <= 11; ++n) {
            SCOPED_TRACE(n);
            expectBaselineJfif(stored(n, scale), 63 * scale, kHeights[n - 1] * scale);
        }
        expectPlainGif87a(stored(12, scale), 63 * scale, 63 * scale);
    }
}

}  // namespace
}  // namespace window
