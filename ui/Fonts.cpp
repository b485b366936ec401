#include "ui/Fonts.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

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
