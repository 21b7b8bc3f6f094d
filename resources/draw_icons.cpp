// quillmere-draw-icons: draws the program's icons with vector paths and writes
// them into a folder:
//
//   pending.ico done.ico failed.ico running.ico add.ico done_warnings.ico   list icons, 32 x 32
//   quillmere.ico                                          program icon, 7 sizes
//   hicolor/<n>x<n>/apps/quillmere.png                     program icon for the desktop
//
//   quillmere-draw-icons <folder> [--sheet <file.png>]
//
// --sheet also writes a contact sheet: every list icon at 32 px and scaled to
// 16 px as the list rows show it, and the program icon in each size, enlarged
// four times, on white, grey and selection-blue backgrounds.
//
// Every file is read back after writing; the program fails (exit code 1) when
// a file cannot be written or does not decode to exactly the drawn pixels.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "ico_file.h"

namespace {

using Painter = std::function<void(QPainter&)>;

// ---------------------------------------------------------------- shapes

QPointF OnCircle(QPointF c, qreal r, qreal degrees) {
  const qreal a = qDegreesToRadians(degrees);
  return {c.x() + r * qCos(a), c.y() - r * qSin(a)};
}

// A circular arrow: a band of the given width along the circle from
// `from` degrees, turning by `sweep` degrees (negative is clockwise, Qt's
// convention), ending in a head whose tip lies on the circle.
QPainterPath CircularArrow(QPointF c, qreal r, qreal from, qreal sweep, qreal width,
                           qreal headDegrees, qreal headWidth) {
  const qreal dir = sweep < 0 ? -1 : 1;
  const qreal bandSweep = sweep - dir * headDegrees;
  QPainterPath arc;
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  arc.arcMoveTo(box, from);
  arc.arcTo(box, from, bandSweep + dir * 1.0);  // overlap the head a little
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::FlatCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  QPainterPath band = stroker.createStroke(arc);

  const qreal base = from + bandSweep;
  const qreal tipAngle = from + sweep;
  QPainterPath head;
  head.moveTo(OnCircle(c, r + headWidth / 2, base));
  // The outer and inner edges of the head follow the circle's curvature a
  // little, so the tip sits on the band's centre line.
  head.lineTo(OnCircle(c, r, tipAngle));
  head.lineTo(OnCircle(c, r - headWidth / 2, base));
  head.closeSubpath();
  return band.united(head).simplified();
}

// Two arrows chasing each other round a circle, clockwise. Small renderings
// want bigger heads (headDegrees, headScale times the band's width).
QPainterPath CirclingArrows(QPointF c, qreal r, qreal width, qreal headDegrees = 38,
                            qreal headScale = 2.3) {
  QPainterPath both;
  for (qreal start : {165.0, -15.0})
    both.addPath(CircularArrow(c, r, start, -130, width, headDegrees, width * headScale));
  return both;
}

// ---------------------------------------------------------------- database

const QColor kOutlineGrey(0x3f, 0x46, 0x4e);

// A database cylinder of three stacked discs inside `box` (design units).
void DrawCylinder(QPainter& p, const QRectF& box) {
  const qreal rx = box.width() / 2;
  const qreal ry = box.width() * 0.19;
  const qreal cx = box.center().x();
  const qreal top = box.top() + ry;
  const qreal bottom = box.bottom() - ry;
  const qreal gap = 1.1;
  const qreal step = (bottom - top + gap) / 3;

  QLinearGradient side(box.left(), 0, box.right(), 0);
  side.setColorAt(0.0, QColor(0x84, 0x8c, 0x95));
  side.setColorAt(0.32, QColor(0xd4, 0xd9, 0xde));
  side.setColorAt(0.55, QColor(0xb4, 0xbb, 0xc2));
  side.setColorAt(1.0, QColor(0x6a, 0x72, 0x7b));
  QLinearGradient face(0, top - ry, 0, top + ry);
  face.setColorAt(0.0, QColor(0xf2, 0xf4, 0xf6));
  face.setColorAt(1.0, QColor(0xc4, 0xca, 0xd0));

  QPen outline(kOutlineGrey, 1.0);
  outline.setJoinStyle(Qt::RoundJoin);

  // Bottom disc first, so each disc above covers the back of the one below.
  for (int i = 2; i >= 0; --i) {
    const qreal discTop = top + i * step;
    const qreal discBottom = discTop + step - gap;
    QPainterPath body;
    body.moveTo(cx - rx, discTop);
    body.lineTo(cx - rx, discBottom);
    body.arcTo(QRectF(cx - rx, discBottom - ry, 2 * rx, 2 * ry), 180, 180);
    body.lineTo(cx + rx, discTop);
    body.arcTo(QRectF(cx - rx, discTop - ry, 2 * rx, 2 * ry), 0, -180);
    body.closeSubpath();
    p.setPen(outline);
    p.setBrush(side);
    p.drawPath(body);

    QRectF lid(cx - rx, discTop - ry, 2 * rx, 2 * ry);
    p.setBrush(i == 0 ? QBrush(face) : QBrush(QColor(0xb9, 0xc0, 0xc7)));
    p.drawEllipse(lid);
  }
}

// The cylinder as it stands in every list icon: left of centre, leaving the
// lower right for a sign.
const QRectF kCylinderBox(3.5, 1.5, 21, 28.5);

// A sign's white rim, which keeps it apart from the grey cylinder behind.
void DrawHalo(QPainter& p, const QPainterPath& shape, qreal width) {
  QPen halo(QColor(255, 255, 255, 235), width);
  halo.setJoinStyle(Qt::RoundJoin);
  p.setPen(halo);
  p.setBrush(Qt::white);
  p.drawPath(shape);
}

QLinearGradient GreenFill(qreal top, qreal bottom) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0.0, QColor(0x7d, 0xdf, 0x64));
  g.setColorAt(0.5, QColor(0x34, 0xb0, 0x3a));
  g.setColorAt(1.0, QColor(0x1b, 0x86, 0x27));
  return g;
}
const QColor kGreenOutline(0x0f, 0x55, 0x18);

// ---------------------------------------------------------------- list icons

void DrawPending(QPainter& p) { DrawCylinder(p, kCylinderBox); }

void DrawDone(QPainter& p) {
  DrawCylinder(p, kCylinderBox);
  QPainterPath arrow;
  arrow.moveTo(12.5, 18.5);
  arrow.lineTo(21.0, 18.5);
  arrow.lineTo(21.0, 13.5);
  arrow.lineTo(30.0, 22.0);
  arrow.lineTo(21.0, 30.5);
  arrow.lineTo(21.0, 25.5);
  arrow.lineTo(12.5, 25.5);
  arrow.closeSubpath();
  DrawHalo(p, arrow, 3.0);
  QPen pen(kGreenOutline, 1.1);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(GreenFill(13.5, 30.5));
  p.drawPath(arrow);
}

// Done, with a small warning sign in the upper right: every statement ran,
// and the server gave warnings (they are in the report).
void DrawDoneWithWarnings(QPainter& p) {
  DrawDone(p);
  QPainterPath triangle;
  triangle.moveTo(25.0, 0.8);
  triangle.lineTo(31.4, 12.6);
  triangle.lineTo(18.6, 12.6);
  triangle.closeSubpath();
  DrawHalo(p, triangle, 2.4);
  QLinearGradient fill(0, 0.8, 0, 12.6);
  fill.setColorAt(0.0, QColor(0xff, 0xee, 0x80));
  fill.setColorAt(1.0, QColor(0xf5, 0xb8, 0x00));
  QPen pen(QColor(0x8c, 0x5a, 0x00), 1.0);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(fill);
  p.drawPath(triangle);
  const QColor ink(0x26, 0x1c, 0x08);
  p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(25.0, 4.6), QPointF(25.0, 8.2));
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawEllipse(QPointF(25.0, 10.6), 0.9, 0.9);
}

void DrawFailed(QPainter& p) {
  DrawCylinder(p, kCylinderBox);
  QPainterPath triangle;
  triangle.moveTo(22.0, 11.5);
  triangle.lineTo(31.2, 30.3);
  triangle.lineTo(12.8, 30.3);
  triangle.closeSubpath();
  DrawHalo(p, triangle, 3.4);
  QLinearGradient fill(0, 11.5, 0, 30.3);
  fill.setColorAt(0.0, QColor(0xff, 0xee, 0x80));
  fill.setColorAt(0.55, QColor(0xff, 0xcf, 0x1f));
  fill.setColorAt(1.0, QColor(0xf0, 0xa8, 0x00));
  QPen pen(QColor(0x8c, 0x5a, 0x00), 1.3);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(fill);
  p.drawPath(triangle);

  // The exclamation mark: a bar narrowing downwards, and a dot.
  const QColor ink(0x26, 0x1c, 0x08);
  QPainterPath bar;
  bar.moveTo(20.5, 17.0);
  bar.lineTo(23.5, 17.0);
  bar.lineTo(22.8, 24.4);
  bar.lineTo(21.2, 24.4);
  bar.closeSubpath();
  p.setPen(QPen(ink, 0.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(ink);
  p.drawPath(bar);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(22.0, 27.3), 1.6, 1.6);
}

void DrawRunning(QPainter& p) {
  const QPointF c(16, 16);
  const qreal r = 14.6;
  QRadialGradient gold(QPointF(12, 10), 19, QPointF(11, 9));
  gold.setColorAt(0.0, QColor(0xff, 0xf1, 0xa8));
  gold.setColorAt(0.45, QColor(0xf7, 0xc3, 0x2a));
  gold.setColorAt(1.0, QColor(0xc4, 0x86, 0x00));
  p.setPen(QPen(QColor(0x85, 0x55, 0x00), 1.2));
  p.setBrush(gold);
  p.drawEllipse(c, r, r);
  // A thin lighter ring inside the rim, as on a struck badge.
  p.setPen(QPen(QColor(255, 236, 150, 170), 0.9));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(c, r - 1.6, r - 1.6);

  const QPainterPath arrows = CirclingArrows(c, 8.3, 4.0, 48, 2.4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 246, 200, 200));  // a light edge below the arrows
  p.drawPath(arrows.translated(0.5, 0.7));
  p.setBrush(QColor(0x6e, 0x40, 0x00));
  p.drawPath(arrows);
}

void DrawAdd(QPainter& p) {
  DrawCylinder(p, kCylinderBox);
  const QPointF c(23.0, 23.0);
  const qreal r = 8.3;
  QPainterPath disc;
  disc.addEllipse(c, r, r);
  DrawHalo(p, disc, 3.0);
  p.setPen(QPen(kGreenOutline, 1.1));
  p.setBrush(GreenFill(c.y() - r, c.y() + r));
  p.drawPath(disc);
  p.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
  p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
}

// ---------------------------------------------------------------- program icon

// Design units are 96 to the side.
void DrawProgramIcon(QPainter& p, int size) {
  QPainterPath cloud;
  cloud.addRoundedRect(QRectF(5, 47, 86, 36), 18, 18);
  for (const auto& [centre, radius] : {std::pair{QPointF(29, 52), 20.0},
                                       std::pair{QPointF(53, 39), 26.0},
                                       std::pair{QPointF(74, 56), 17.0}}) {
    QPainterPath bump;
    bump.addEllipse(centre, radius, radius);
    cloud = cloud.united(bump);
  }

  // Lines keep a least width in pixels, so small sizes get relatively
  // heavier ones; up to 40 px the arrows also get bigger heads and no edge.
  const qreal unit = 96.0 / size;  // one pixel in design units
  QLinearGradient blue(0, 13, 0, 83);
  blue.setColorAt(0.0, QColor(0x3b, 0x7d, 0xd8));
  blue.setColorAt(0.45, QColor(0x1d, 0x51, 0xa8));
  blue.setColorAt(1.0, QColor(0x0e, 0x2f, 0x72));
  p.setPen(QPen(QColor(0x08, 0x1c, 0x4a), qMax(2.0, 1.0 * unit)));
  p.setBrush(blue);
  p.drawPath(cloud);

  // A soft sheen along the top of the cloud.
  QPainterPath sheen = cloud.intersected([] {
    QPainterPath upper;
    upper.addEllipse(QPointF(50, 18), 46, 24);
    return upper;
  }());
  QLinearGradient light(0, 13, 0, 42);
  light.setColorAt(0.0, QColor(255, 255, 255, 90));
  light.setColorAt(1.0, QColor(255, 255, 255, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(light);
  p.drawPath(sheen);

  const bool small = size <= 40;
  const qreal width = qMax(8.5, 2.2 * unit);
  const QPainterPath arrows =
      CirclingArrows(QPointF(48, 57), small ? 18.5 : 19, width, small ? 52 : 38, small ? 2.5 : 2.3);
  p.setPen(small ? QPen(Qt::NoPen) : QPen(QColor(0x08, 0x1c, 0x4a, 150), 0.6 * unit));
  p.setBrush(Qt::white);
  p.drawPath(arrows);
}

// ---------------------------------------------------------------- rendering

QImage Render(int size, qreal designSize, const Painter& draw) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / designSize, size / designSize);
  draw(p);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QImage ProgramIcon(int size) {
  return Render(size, 96, [size](QPainter& p) { DrawProgramIcon(p, size); });
}

struct ListIcon {
  const char* file;
  Painter draw;
};

const std::vector<ListIcon>& ListIcons() {
  static const std::vector<ListIcon> icons = {
      {"pending.ico", DrawPending}, {"done.ico", DrawDone},   {"failed.ico", DrawFailed},
      {"running.ico", DrawRunning}, {"add.ico", DrawAdd},     {"done_warnings.ico", DrawDoneWithWarnings},
  };
  return icons;
}

const std::vector<int> kProgramIconSizes = {24, 32, 40, 48, 64, 72, 96};
const std::vector<int> kDesktopPngSizes = {24, 32, 48, 64, 72, 96, 128, 256};

bool Fail(const QString& what) {
  std::fprintf(stderr, "quillmere-draw-icons: %s\n", qPrintable(what));
  return false;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
    return Fail(path + ": " + file.errorString());
  return true;
}

// Reads every image of the file back and compares it with what was drawn.
bool Verify(const QString& path, const std::vector<QImage>& drawn) {
  QImageReader reader(path);
  if (reader.imageCount() != int(drawn.size()))
    return Fail(path + QString(": holds %1 images, expected %2")
                           .arg(reader.imageCount()).arg(drawn.size()));
  for (size_t i = 0; i < drawn.size(); ++i) {
    if (drawn.size() > 1 && !reader.jumpToImage(int(i)))
      return Fail(path + ": cannot seek to image " + QString::number(i));
    const QImage back = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (back != drawn[i])
      return Fail(path + QString(": image %1 does not decode to the drawn pixels").arg(i));
  }
  return true;
}

bool WriteIco(const QString& path, const std::vector<QImage>& images) {
  return WriteFile(path, qm::icons::EncodeIco(images)) && Verify(path, images);
}

bool WritePng(const QString& path, const QImage& image) {
  if (!QDir().mkpath(QFileInfo(path).path())) return Fail(path + ": cannot create its folder");
  if (!image.save(path, "PNG")) return Fail(path + ": cannot write");
  return Verify(path, {image});
}

// ---------------------------------------------------------------- contact sheet

QImage Enlarge(const QImage& image, int factor) {
  return image.scaled(image.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

bool WriteSheet(const QString& path) {
  constexpr int kZoom = 4;
  constexpr int kPad = 12;
  const std::vector<QColor> backgrounds = {Qt::white, QColor(0x80, 0x80, 0x80),
                                           QColor(0x30, 0x78, 0xd7)};
  std::vector<QImage> list32, list16;
  for (const ListIcon& icon : ListIcons()) {
    list32.push_back(Render(32, 32, icon.draw));
    // What a list row shows: the 32 px image scaled down smoothly.
    list16.push_back(list32.back().scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  std::vector<QImage> program;
  for (int size : kProgramIconSizes) program.push_back(ProgramIcon(size));

  // One band per background: list icons at 32, at 16, both at actual size,
  // then the program icon sizes.
  const int cell32 = 32 * kZoom + kPad, cell16 = 16 * kZoom + kPad;
  int programWidth = kPad;
  for (int size : kProgramIconSizes) programWidth += size * kZoom / 2 + kPad;
  const int listWidth = kPad + 5 * cell32 + 5 * cell16 + kPad + 5 * (32 + 4) + 5 * (16 + 4);
  const int width = qMax(listWidth, programWidth);
  const int bandHeight = kPad + 32 * kZoom + kPad + 96 * kZoom / 2 + kPad;

  QImage sheet(width, bandHeight * int(backgrounds.size()), QImage::Format_ARGB32);
  QPainter p(&sheet);
  for (size_t b = 0; b < backgrounds.size(); ++b) {
    const int y0 = int(b) * bandHeight;
    p.fillRect(0, y0, width, bandHeight, backgrounds[b]);
    int x = kPad;
    for (const QImage& image : list32) { p.drawImage(x, y0 + kPad, Enlarge(image, kZoom)); x += cell32; }
    for (const QImage& image : list16) { p.drawImage(x, y0 + kPad, Enlarge(image, kZoom)); x += cell16; }
    x += kPad;
    for (const QImage& image : list32) { p.drawImage(x, y0 + kPad, image); x += 36; }
    for (const QImage& image : list16) { p.drawImage(x, y0 + kPad, image); x += 20; }
    // The program icon at half the zoom, so the 96 px size fits.
    x = kPad;
    const int yp = y0 + kPad + 32 * kZoom + kPad;
    for (const QImage& image : program) {
      p.drawImage(x, yp, Enlarge(image, kZoom / 2));
      x += image.width() * kZoom / 2 + kPad;
    }
  }
  p.end();
  if (!sheet.save(path, "PNG")) return Fail(path + ": cannot write");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString folder, sheet;
  bool usage = false;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--sheet" && i + 1 < args.size()) sheet = args[++i];
    else if (folder.isEmpty() && !args[i].startsWith("--")) folder = args[i];
    else usage = true;
  }
  if (usage || folder.isEmpty()) {
    std::fprintf(stderr, "usage: quillmere-draw-icons <folder> [--sheet <file.png>]\n");
    return 2;
  }
  const QDir out(folder);
  if (!QDir().mkpath(folder)) {
    Fail(folder + ": cannot create");
    return 1;
  }

  bool ok = true;
  for (const ListIcon& icon : ListIcons())
    ok = WriteIco(out.filePath(icon.file), {Render(32, 32, icon.draw)}) && ok;

  std::vector<QImage> program;
  for (int size : kProgramIconSizes) program.push_back(ProgramIcon(size));
  ok = WriteIco(out.filePath("quillmere.ico"), program) && ok;
  for (int size : kDesktopPngSizes)
    ok = WritePng(out.filePath(QString("hicolor/%1x%1/apps/quillmere.png").arg(size)),
                  ProgramIcon(size)) && ok;

  if (!sheet.isEmpty()) ok = WriteSheet(sheet) && ok;
  return ok ? 0 : 1;
}
