/*
 * Draws the program's pictures and icons in code with QPainter, so no image files are loaded here.
 * Each public function creates a pixmap, paints it from back to front and returns it; AppIcon
 * repeats this for several sizes. DrawPrint and DrawLens are shared between the large pictures and
 * the application icon. Coordinates are fixed pixels with y growing downwards, so changing a
 * pixmap's size means moving its contents too.
 */
#include "ui/look/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace kovra {
namespace {

const QColor kTeal(18, 132, 146);
const QColor kSky(37, 192, 219);
const QColor kDeep(9, 62, 76);

// A photo print, tilted by `angle` degrees around its centre.
void DrawPrint(QPainter& p, QPointF centre, QSizeF size, qreal angle, const QColor& sky, const QColor& hill) {
  // The painter's state is saved because the move and rotation below would otherwise carry over to
  // whatever the caller draws next.
  p.save();
  p.translate(centre);
  p.rotate(angle);
  // The frame is centred on the origin so that it turns about its own middle: a size of 112 x 96
  // gives x from -56 to 56 and y from -48 to 48.
  const QRectF frame(-size.width() / 2, -size.height() / 2, size.width(), size.height());
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 60));
  // The shadow goes first so that the frame covers all but its offset edge. The offset is in
  // rotated coordinates and tilts with the print.
  p.drawRoundedRect(frame.translated(3, 4), 3, 3);
  p.setBrush(QColor(250, 252, 253));
  p.drawRoundedRect(frame, 3, 3);
  // The lower margin is wider, as on an instant photo: for 112 x 96 it is 21.12, which leaves a
  // picture of 98 x 67.88.
  const QRectF photo = frame.adjusted(7, 7, -7, -size.height() * 0.22);
  QLinearGradient g(photo.topLeft(), photo.bottomLeft());
  g.setColorAt(0, sky.lighter(125));
  g.setColorAt(1, sky);
  p.setBrush(g);
  p.drawRect(photo);
  QPainterPath hills;
  hills.moveTo(photo.bottomLeft());
  hills.lineTo(photo.left(), photo.bottom() - photo.height() * 0.3);
  // Two curves meet at the horizontal centre, a quarter of the height above the lower edge. The
  // middle point of each quadTo only pulls the curve and is not touched by it.
  hills.quadTo(photo.left() + photo.width() * 0.3, photo.top() + photo.height() * 0.35,
               photo.center().x(), photo.bottom() - photo.height() * 0.25);
  hills.quadTo(photo.right() - photo.width() * 0.2, photo.top() + photo.height() * 0.45, photo.right(),
               photo.bottom() - photo.height() * 0.35);
  hills.lineTo(photo.bottomRight());
  hills.closeSubpath();
  p.setBrush(hill);
  p.drawPath(hills);
  p.setBrush(QColor(255, 226, 120));
  // Both radii come from the width, so the sun stays round whatever the print's proportions.
  p.drawEllipse(QPointF(photo.right() - photo.width() * 0.22, photo.top() + photo.height() * 0.25),
                photo.width() * 0.08, photo.width() * 0.08);
  p.restore();
}

// A camera lens: rings of teal with a highlight.
void DrawLens(QPainter& p, QPointF centre, qreal radius) {
  // Pen and brush are changed without being restored. The callers here draw the lens last;
  // anything added after it must set its own.
  p.setPen(Qt::NoPen);
  QRadialGradient g(centre, radius);
  g.setColorAt(0, QColor(20, 40, 50));
  // Stops are fractions of the radius: for 34, the colour changes fall at 18.7 and 27.2 pixels
  // from the centre.
  g.setColorAt(0.55, QColor(18, 90, 104));
  g.setColorAt(0.8, QColor(60, 170, 190));
  g.setColorAt(1, QColor(30, 110, 125));
  p.setBrush(g);
  p.drawEllipse(centre, radius, radius);
  p.setBrush(QColor(255, 255, 255, 70));
  // Negative offsets put the highlight up and to the left of the centre.
  p.drawEllipse(centre + QPointF(-radius * 0.3, -radius * 0.3), radius * 0.18, radius * 0.18);
}

}  // namespace

QPixmap PageHostPicture() {
  QPixmap pixmap(880, 451);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 451);
  g.setColorAt(0, kDeep);
  g.setColorAt(1, QColor(13, 96, 112));
  // A new pixmap's contents are undefined, so the opaque fill has to cover it all before anything
  // else is drawn.
  p.fillRect(pixmap.rect(), g);
  // Soft rings in the background.
  p.setPen(QPen(QColor(255, 255, 255, 22), 14));
  p.setBrush(Qt::NoBrush);
  // The rings reach past the picture and are clipped: this one runs from x = -30 and down to y =
  // 540, beyond the height of 451.
  p.drawEllipse(QPointF(120, 390), 150, 150);
  p.drawEllipse(QPointF(840, 40), 120, 120);
  p.setPen(QPen(QColor(255, 255, 255, 14), 6));
  p.drawEllipse(QPointF(60, 90), 70, 70);
  // Prints being recovered on the left, a lens below them.
  DrawPrint(p, {92, 130}, {112, 96}, -9, QColor(120, 200, 235), QColor(60, 150, 90));
  // Order matters: the centres are about 80 pixels apart and the prints 96 high, so each one
  // overlaps the print above it.
  DrawPrint(p, {104, 208}, {112, 96}, 6, QColor(250, 180, 120), QColor(150, 90, 70));
  DrawPrint(p, {88, 290}, {112, 96}, -3, QColor(150, 210, 240), QColor(40, 120, 140));
  DrawLens(p, {96, 385}, 34);
  return pixmap;
}

QPixmap HomePicture() {
  QPixmap pixmap(680, 321);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(pixmap.rect(), Qt::white);
  // A light band behind the title and a thin accent line under it.
  QLinearGradient band(0, 0, 680, 0);
  band.setColorAt(0, QColor(225, 247, 250));
  // The band ends in the background's white, so it has no visible right edge.
  band.setColorAt(1, Qt::white);
  p.fillRect(QRect(0, 0, 680, 44), band);
  p.fillRect(QRect(16, 44, 140, 3), kSky);
  // Two light panels for the method descriptions.
  p.setPen(QPen(QColor(200, 232, 238), 1));
  p.setBrush(QColor(246, 252, 253));
  p.drawRoundedRect(QRectF(12, 150, 322, 162), 6, 6);
  // The two panels leave equal gaps of 12: the first ends at 334, this one runs from 346 to 668 in
  // a width of 680.
  p.drawRoundedRect(QRectF(346, 150, 322, 162), 6, 6);
  // Small emblems beside the two headings: a bin for deleted files, a card for lost ones.
  p.setPen(Qt::NoPen);
  p.setBrush(kTeal);
  p.drawRect(QRectF(24, 166, 14, 16));
  // The lid is 2 pixels wider than the bin on each side and ends at 165, one pixel above the body.
  p.drawRect(QRectF(22, 162, 18, 3));
  p.setBrush(kTeal);
  QPainterPath card;
  card.moveTo(358, 162);
  card.lineTo(368, 162);
  // This slanted edge cuts off the upper right corner, which gives the outline of a memory card.
  card.lineTo(374, 168);
  card.lineTo(374, 182);
  card.lineTo(358, 182);
  card.closeSubpath();
  p.drawPath(card);
  return pixmap;
}

QPixmap FormatHintPicture() {
  QPixmap pixmap(454, 321);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(pixmap.rect(), Qt::white);
  p.setPen(QPen(QColor(200, 232, 238), 1));
  p.setBrush(QColor(246, 252, 253));
  p.drawRoundedRect(QRectF(16, 16, 422, 289), 8, 8);
  // An arrow pointing at the tree on the left.
  p.setPen(Qt::NoPen);
  p.setBrush(kSky);
  QPainterPath arrow;
  // Starts at the tip and goes round the outline, symmetric about y = 62: the head spans 44 to 80,
  // the shaft 54 to 70.
  arrow.moveTo(34, 62);
  arrow.lineTo(58, 44);
  arrow.lineTo(58, 54);
  arrow.lineTo(92, 54);
  arrow.lineTo(92, 70);
  arrow.lineTo(58, 70);
  arrow.lineTo(58, 80);
  arrow.closeSubpath();
  p.drawPath(arrow);
  // A ticked box beside the first hint, an information mark beside the second.
  const QRectF box(40, 120, 18, 18);
  p.setPen(QPen(kTeal, 2));
  p.setBrush(Qt::white);
  p.drawRoundedRect(box, 3, 3);
  QPainterPath tick;
  // The tick follows the box if that is moved; here its points are (44, 129), (48, 134) and (55,
  // 124).
  tick.moveTo(box.left() + 4, box.center().y());
  tick.lineTo(box.left() + 8, box.bottom() - 4);
  tick.lineTo(box.right() - 3, box.top() + 4);
  p.setPen(QPen(kTeal, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Without this the open tick would be filled as if closed. The circle below relies on it too, to
  // stay an outline.
  p.setBrush(Qt::NoBrush);
  p.drawPath(tick);
  const QPointF info(49, 217);
  p.setPen(QPen(kTeal, 2));
  p.drawEllipse(info, 9, 9);
  p.setPen(QPen(kTeal, 2.5, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(info + QPointF(0, -1), info + QPointF(0, 4));
  // With a round cap, a single point is drawn as a dot as wide as the pen, here the dot of the
  // "i".
  p.drawPoint(info + QPointF(0, -5));
  DrawLens(p, {396, 262}, 28);
  return pixmap;
}

QPixmap ButtonIcon(ButtonIconId id) {
  QPixmap pixmap(16, 16);
  // Clears the undefined pixels and gives the icon an alpha channel, so the button shows through
  // around the strokes.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPen pen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  switch (id) {
    case kIconBack:
      p.drawLine(QPointF(13, 8), QPointF(3, 8));
      p.drawLine(QPointF(3, 8), QPointF(8, 3));
      p.drawLine(QPointF(3, 8), QPointF(8, 13));
      break;
    case kIconNext:
      p.drawLine(QPointF(3, 8), QPointF(13, 8));
      p.drawLine(QPointF(13, 8), QPointF(8, 3));
      p.drawLine(QPointF(13, 8), QPointF(8, 13));
      break;
    case kIconHelp: {
      // The inset leaves room for the pen: a 2-pixel stroke on this circle reaches from 0.5 to
      // 15.5 and is not clipped at the edge.
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      QFont f = p.font();
      // A size in pixels keeps the question mark inside the fixed circle whatever the screen's
      // font resolution.
      f.setPixelSize(11);
      f.setBold(true);
      p.setFont(f);
      p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, "?");
      break;
    }
    case kIconMarkAll:
      p.drawRoundedRect(QRectF(2, 2, 12, 12), 2, 2);
      p.drawLine(QPointF(4.5, 8), QPointF(7, 10.5));
      p.drawLine(QPointF(7, 10.5), QPointF(11.5, 5));
      break;
    case kIconUnmarkAll:
      p.drawRoundedRect(QRectF(2, 2, 12, 12), 2, 2);
      break;
  }
  // An id without a case above gives a fully transparent icon.
  return pixmap;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out on a 64 x 64 grid and scaled: 16 gives a factor of 0.25, 256 a
    // factor of 4. Drawing each size anew keeps edges sharper than shrinking one pixmap.
    const qreal s = size / 64.0;
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    DrawPrint(p, {28, 30}, {34, 30}, -10, QColor(150, 210, 240), QColor(60, 150, 90));
    DrawLens(p, {44, 44}, 12);
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon ConditionIcon(ECondition condition) {
  enum class Glyph { Tick, Bang, Cross, Dash };
  QColor colour;
  Glyph glyph;
  // Colour and glyph are chosen together. Rebuilt shares the tick with Good and Whole and differs
  // by colour alone.
  switch (condition) {
    case ECondition::Good:
    case ECondition::Whole: colour = QColor(34, 139, 60); glyph = Glyph::Tick; break;
    case ECondition::Rebuilt: colour = kTeal; glyph = Glyph::Tick; break;
    case ECondition::Damaged:
    case ECondition::PartlyOverwritten: colour = QColor(214, 120, 0); glyph = Glyph::Bang; break;
    case ECondition::Overwritten: colour = QColor(200, 40, 40); glyph = Glyph::Cross; break;
    case ECondition::Unchecked: colour = QColor(128, 134, 138); glyph = Glyph::Dash; break;
    // Other conditions get a null icon. Returning here also means that colour and glyph are set
    // whenever the drawing below is reached.
    default: return {};
  }
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  // The disc needs no pen; the white one set next is for the glyph on top of it.
  p.drawEllipse(QRectF(1, 1, 14, 14));
  p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  switch (glyph) {
    case Glyph::Tick:
      p.drawLine(QPointF(4.5, 8.5), QPointF(7, 11));
      p.drawLine(QPointF(7, 11), QPointF(11.5, 5.5));
      break;
    case Glyph::Bang:
      p.drawLine(QPointF(8, 4), QPointF(8, 9));
      p.drawPoint(QPointF(8, 12));
      break;
    case Glyph::Cross:
      p.drawLine(QPointF(5, 5), QPointF(11, 11));
      p.drawLine(QPointF(11, 5), QPointF(5, 11));
      break;
    case Glyph::Dash: p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8)); break;
  }
  return QIcon(pixmap);
}

}  // namespace kovra
