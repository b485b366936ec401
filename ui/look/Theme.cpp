#include "ui/look/Theme.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace kovra::look {
namespace {

double Luminance(const QColor& c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kovra::look

namespace kovra {
namespace {

// One family for every page, list and box: the pages' Calibri, or Carlito, which has its metrics.
const QStringList kFamilies = {"Calibri", "Carlito"};

QFont FirstInstalled(const QStringList& families, int pixelHeight, int weight) {
  QString chosen;
  for (const QString& family : families) {
    if (QFontDatabase::hasFamily(family)) {
      chosen = family;
      break;
    }
  }
  QFont font = chosen.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont) : QFont(chosen);
  font.setWeight(QFont::Weight(weight));
  // Heights are character-cell heights (ascent + descent), as the pages give them; Qt sizes by the em.
  font.setPixelSize(pixelHeight);
  const int cell = QFontMetrics(font).height();
  if (cell > pixelHeight) font.setPixelSize(std::max(1, (pixelHeight * pixelHeight + cell / 2) / cell));
  return font;
}

}  // namespace

QFont CalibriFont(int pixelHeight, int weight) { return FirstInstalled(kFamilies, pixelHeight, weight); }
QFont TahomaFont(int pixelHeight, int weight) { return FirstInstalled(kFamilies, pixelHeight, weight); }
QFont GuiFont(int pixelHeight, int weight) { return FirstInstalled(kFamilies, pixelHeight, weight); }

QFont ProgramFont() { return FirstInstalled(kFamilies, 15, QFont::Normal); }

}  // namespace kovra
