#pragma once
// The program's fonts. Heights are character-cell heights in pixels (ascent plus descent), as the pages
// give them. Calibri and Tahoma are used where
// installed; otherwise Carlito (metric-compatible with Calibri) stands in, and the system's sans serif
// after that.
#include <QFont>

namespace kovra {

QFont CalibriFont(int pixelHeight, int weight = QFont::Normal);
QFont TahomaFont(int pixelHeight, int weight = QFont::Normal);
// The system's default GUI font at the given height.
QFont GuiFont(int pixelHeight, int weight = QFont::Normal);

}  // namespace kovra
