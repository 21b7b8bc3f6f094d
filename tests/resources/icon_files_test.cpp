// The icon files as the window loads them (":/icons/..." from quillmere.qrc):
// each an ICO file of 32-bit images with alpha in exactly the layout Windows
// expects, decodable by Qt, with the program icon's PNG copies matching it.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One parameter of the IconFile tests. Image i of the file is checked against sizes[i], in the
// directory and in Qt's numbering alike, so the order of sizes matters as much as its values.
struct IconCase {
  const char* alias;
  std::vector<int> sizes;  // square, in file order
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IconCase; without it a failure prints the parameter as raw bytes.
void PrintTo(const IconCase& c, std::ostream* os) { *os << c.alias; }

const std::vector<IconCase> kIcons = {
    {"pending.ico", {32}}, {"done.ico", {32}}, {"failed.ico", {32}},
    {"running.ico", {32}}, {"add.ico", {32}}, {"done_warnings.ico", {32}},
    {"quillmere.ico", {24, 32, 40, 48, 64, 72, 96}},
};

// A file that cannot be opened gives an empty array, the same as an empty file; callers assert on
// isEmpty() before they index into the bytes.
QByteArray ReadResource(const QString& alias) {
  QFile file(":/icons/" + alias);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// ICO fields are little-endian whatever the host is. Neither this nor U32 checks bounds, so the
// caller must know that the field lies inside the array.
quint32 U16(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<quint16>(b.constData() + at);
}
quint32 U32(const QByteArray& b, qsizetype at) {
  return qFromLittleEndian<quint32>(b.constData() + at);
}
// The cast matters where char is signed: an alpha of 255 would otherwise come back as -1.
int U8(const QByteArray& b, qsizetype at) { return quint8(b[at]); }

// The mask has one bit per pixel, with each row padded to a multiple of 32 bits: 24 pixels take 4
// bytes, 40 take 8 and 72 take 12.
int MaskRowBytes(int w) { return (w + 31) / 32 * 4; }
// Header, then four bytes per pixel, then the mask, for a square image. For 32 pixels: 40 + 4096 +
// 128 = 4264.
qsizetype ImageBytes(int w) { return 40 + qsizetype(w) * w * 4 + qsizetype(MaskRowBytes(w)) * w; }

class IconFile : public ::testing::TestWithParam<IconCase> {};

TEST_P(IconFile, DirectoryAndHeadersDescribeEachImage) {
  const IconCase& c = GetParam();
  const QByteArray bytes = ReadResource(c.alias);
  ASSERT_FALSE(bytes.isEmpty()) << ":/icons/" << c.alias << " is missing from the resource file";

  // Six bytes of file header and 16 per directory entry come before the images, so a single 32
  // pixel image makes 22 + 4264 = 4286 bytes. The exact match is asserted first because the fixed
  // offsets read below rely on it.
  qsizetype expectedSize = 6 + 16 * qsizetype(c.sizes.size());
  for (int w : c.sizes) expectedSize += ImageBytes(w);
  ASSERT_EQ(bytes.size(), expectedSize);

  EXPECT_EQ(U16(bytes, 0), 0u) << "reserved";
  EXPECT_EQ(U16(bytes, 2), 1u) << "type: icon";
  ASSERT_EQ(U16(bytes, 4), c.sizes.size()) << "image count";

  // Images are expected back to back in directory order, the first right after the directory: at
  // byte 22 for one image, at 118 for seven.
  qsizetype offset = 6 + 16 * qsizetype(c.sizes.size());
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i) + ", " + std::to_string(c.sizes[i]) + " px");
    const int w = c.sizes[i];
    const qsizetype entry = 6 + 16 * qsizetype(i);
    // The directory keeps width and height in one byte each, so comparing them directly with w
    // works only for sizes below 256.
    EXPECT_EQ(U8(bytes, entry + 0), w) << "width";
    EXPECT_EQ(U8(bytes, entry + 1), w) << "height";
    EXPECT_EQ(U8(bytes, entry + 2), 0) << "palette colours";
    EXPECT_EQ(U8(bytes, entry + 3), 0) << "reserved";
    EXPECT_EQ(U16(bytes, entry + 4), 1u) << "planes";
    EXPECT_EQ(U16(bytes, entry + 6), 32u) << "bits per pixel";
    EXPECT_EQ(U32(bytes, entry + 8), quint32(ImageBytes(w))) << "bytes in resource";
    ASSERT_EQ(U32(bytes, entry + 12), quint32(offset)) << "image offset";

    EXPECT_EQ(U32(bytes, offset + 0), 40u) << "BITMAPINFOHEADER size";
    EXPECT_EQ(U32(bytes, offset + 4), quint32(w)) << "bitmap width";
    // The header counts the colour rows and the mask rows together, so a 32 pixel image states 64.
    EXPECT_EQ(U32(bytes, offset + 8), quint32(2 * w)) << "bitmap height: colour and mask";
    EXPECT_EQ(U16(bytes, offset + 12), 1u) << "bitmap planes";
    EXPECT_EQ(U16(bytes, offset + 14), 32u) << "bitmap bits per pixel";
    EXPECT_EQ(U32(bytes, offset + 16), 0u) << "compression: BI_RGB";
    offset += ImageBytes(w);
  }
}

// The AND mask must agree with alpha, so that readers which ignore alpha
// still see the outline; and the alpha must really be used.
TEST_P(IconFile, MaskMarksExactlyTheTransparentPixels) {
  const IconCase& c = GetParam();
  const QByteArray bytes = ReadResource(c.alias);
  ASSERT_FALSE(bytes.isEmpty());
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i) + ", " + std::to_string(c.sizes[i]) + " px");
    const int w = c.sizes[i];
    // The position comes from the directory entry here, not from a running sum; the assertion
    // after it keeps the pixel and mask reads inside the file.
    const qsizetype image = U32(bytes, 6 + 16 * qsizetype(i) + 12);
    ASSERT_LE(image + ImageBytes(w), bytes.size());
    const qsizetype pixels = image + 40;
    const qsizetype mask = pixels + qsizetype(w) * w * 4;
    int transparent = 0, partial = 0, opaque = 0, wrongBits = 0;
    for (int row = 0; row < w; ++row) {
      for (int x = 0; x < w; ++x) {
        const int alpha = U8(bytes, pixels + (qsizetype(row) * w + x) * 4 + 3);
        // Mask bits run from the highest down: x = 10 is bit 0x20 of the row's second byte. Colour
        // and mask rows are stored in the same vertical order, so one row index serves both
        // without flipping.
        const bool bit = U8(bytes, mask + qsizetype(row) * MaskRowBytes(w) + x / 8) & (0x80 >> (x % 8));
        // A set bit means transparent, and only alpha 0 counts as that: a pixel of alpha 1 must
        // have its bit clear.
        if (bit != (alpha == 0)) ++wrongBits;
        (alpha == 0 ? transparent : alpha == 255 ? opaque : partial)++;
      }
    }
    EXPECT_EQ(wrongBits, 0);
    EXPECT_GT(transparent, 0) << "no transparent background";
    EXPECT_GT(opaque, 0) << "nothing drawn";
    EXPECT_GT(partial, 0) << "no anti-aliased edge";
  }
}

TEST_P(IconFile, QtDecodesEveryImageToTheStoredPixels) {
  const IconCase& c = GetParam();
  QByteArray bytes = ReadResource(c.alias);
  ASSERT_FALSE(bytes.isEmpty());
  // The buffer works on bytes itself and does not copy it, so the array must outlive the reader.
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "ico");
  ASSERT_EQ(reader.imageCount(), int(c.sizes.size())) << reader.errorString().toStdString();
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i) + ", " + std::to_string(c.sizes[i]) + " px");
    const int w = c.sizes[i];
    ASSERT_TRUE(reader.jumpToImage(int(i)));
    // ARGB32 is not premultiplied, so colours under partial alpha can be compared with the stored
    // bytes. A failed read gives a null image of width 0, which the next assertion reports.
    const QImage decoded = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(decoded.width(), w) << reader.errorString().toStdString();
    ASSERT_EQ(decoded.height(), w);
    const qsizetype pixels = U32(bytes, 6 + 16 * qsizetype(i) + 12) + 40;
    int differing = 0;
    for (int y = 0; y < w; ++y) {
      const qsizetype row = pixels + qsizetype(w - 1 - y) * w * 4;  // stored bottom-up
      for (int x = 0; x < w; ++x) {
        const qsizetype at = row + qsizetype(x) * 4;
        // Stored order is blue, green, red, alpha, hence the offsets 2, 1, 0, 3.
        const QRgb stored = qRgba(U8(bytes, at + 2), U8(bytes, at + 1), U8(bytes, at), U8(bytes, at + 3));
        if (decoded.pixel(x, y) != stored) ++differing;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Resources, IconFile, ::testing::ValuesIn(kIcons),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // extension is cut off: "done_warnings.ico" becomes "done_warnings".
                           // The part before the dot must be unique among the icons.
                           std::string name = info.param.alias;
                           return name.substr(0, name.find('.'));
                         });

// ---------------------------------------------------------------------------

enum class Hue { Grey, Green, Yellow, Gold };

// Only fully opaque pixels match. The ranges are loose and may overlap: (220, 170, 80) is both
// Yellow and Gold.
bool Is(Hue hue, QRgb p) {
  const int r = qRed(p), g = qGreen(p), b = qBlue(p);
  if (qAlpha(p) != 255) return false;
  switch (hue) {
    // The limit on red against blue stops two small tints from adding up: (100, 110, 125) passes,
    // (100, 115, 135) does not.
    case Hue::Grey: return qAbs(r - g) < 20 && qAbs(g - b) < 25 && qAbs(r - b) < 30;
    case Hue::Green: return g > r + 40 && g > b + 40;
    case Hue::Yellow: return r > 200 && g > 160 && b < 120;
    case Hue::Gold: return r > 170 && g > 110 && b < 90 && r > g;
  }
  return false;
}

struct SubjectCase {
  const char* alias;
  int x, y;  // top-down, as Qt shows the image
  Hue hue;
};

// Points inside each picture's subject. A sign sits in the lower right of its
// cylinder, so an image stored upside down or with red and blue swapped fails.
const std::vector<SubjectCase> kSubjects = {
    {"pending.ico", 14, 16, Hue::Grey},   {"done.ico", 9, 5, Hue::Grey},
    {"done.ico", 20, 22, Hue::Green},     {"failed.ico", 17, 28, Hue::Yellow},
    {"add.ico", 19, 19, Hue::Green},      {"running.ico", 16, 16, Hue::Gold},
    {"running.ico", 6, 22, Hue::Gold},    {"done_warnings.ico", 20, 22, Hue::Green},
    {"done_warnings.ico", 22, 11, Hue::Yellow},
};

TEST(IconSubjects, ColourAtKnownPointsOfEachPicture) {
  for (const SubjectCase& c : kSubjects) {
    SCOPED_TRACE(std::string(c.alias) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    const QImage image(QString(":/icons/") + c.alias, "ico");
    // An icon that fails to load has size 0 by 0 and stops here, before pixel() is asked for a
    // point outside it.
    ASSERT_EQ(image.size(), QSize(32, 32));
    const QRgb p = image.pixel(c.x, c.y);
    EXPECT_TRUE(Is(c.hue, p)) << std::hex << "got #" << p;
    // The same point mirrored top to bottom shows something else for the
    // signs, which are not symmetric.
    if (c.hue == Hue::Green || c.hue == Hue::Yellow) {
      // For done.ico the green point (20, 22) is mirrored to (20, 9), which must not be green.
      EXPECT_FALSE(Is(c.hue, image.pixel(c.x, 31 - c.y))) << "the picture is upside down";
    }
  }
}

// The desktop's PNG copies are the same drawing as the window's icon.
TEST(ProgramIcon, PngCopiesMatchTheIcoImages) {
  QByteArray bytes = ReadResource("quillmere.ico");
  ASSERT_FALSE(bytes.isEmpty());
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "ico");
  // Must follow the order of the images in the ICO file, because i selects both the PNG's size and
  // the ICO image.
  const std::vector<int> sizes = {24, 32, 40, 48, 64, 72, 96};
  ASSERT_EQ(reader.imageCount(), int(sizes.size()));
  for (size_t i = 0; i < sizes.size(); ++i) {
    const QString png = QString(QM_RESOURCES_DIR "/hicolor/%1x%1/apps/quillmere.png").arg(sizes[i]);
    // Skipping hides a missing PNG from this test; DesktopEntry below requires all these sizes
    // except 40.
    if (!QFile::exists(png)) continue;  // not every size is a theme size
    SCOPED_TRACE(png.toStdString());
    ASSERT_TRUE(reader.jumpToImage(int(i)));
    const QImage fromIco = reader.read().convertToFormat(QImage::Format_ARGB32);
    const QImage fromPng = QImage(png).convertToFormat(QImage::Format_ARGB32);
    // Also catches a PNG that cannot be read, since its image is null and has no size.
    ASSERT_EQ(fromPng.size(), fromIco.size());
    int differing = 0;
    for (int y = 0; y < fromPng.height(); ++y)
      for (int x = 0; x < fromPng.width(); ++x)
        if (fromPng.pixel(x, y) != fromIco.pixel(x, y)) ++differing;
    EXPECT_EQ(differing, 0) << "pixels differ between the PNG and the ICO image";
  }
}

TEST(DesktopEntry, NamesTheProgramItsIconAndVersion) {
  QFile file(QM_DESKTOP_ENTRY);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  // Each entry must equal a whole line, so extra text after a value fails. The version is joined
  // to its key at compile time, which needs QM_PROJECT_VERSION to be a string literal.
  for (const char* line : {"Name=Quillmere", "Comment=Compare mysql database schema and data",
                           "Exec=quillmere", "Icon=quillmere",
                           "X-Quillmere-Version=" QM_PROJECT_VERSION}) {
    EXPECT_TRUE(lines.contains(line)) << "missing line: " << line << " in:\n" << lines.join('\n').toStdString();
  }
  // 256 has no counterpart in the ICO file, so for that size only the PNG's existence is checked.
  for (int size : {24, 32, 48, 64, 72, 96, 256}) {
    const QString png = QString(QM_RESOURCES_DIR "/hicolor/%1x%1/apps/quillmere.png").arg(size);
    EXPECT_TRUE(QFile::exists(png)) << "no theme icon " << png.toStdString();
  }
}

}  // namespace
