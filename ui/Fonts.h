#pragma once
// The program's fonts. Heights are character-cell heights in pixels (ascent plus descent), as the pages
// give them. Every page, view and message box uses one family: Calibri where installed, otherwise Carlito
// (metric-compatible with it), and the system's sans serif after that. The three names say which font the
// page was drawn with; they give the same family.
#include <QFont>

namespace kovra {

QFont CalibriFont(int pixelHeight, int weight = QFont::Normal);
QFont TahomaFont(int pixelHeight, int weight = QFont::Normal);
// The system's default GUI font at the given height.
QFont GuiFont(int pixelHeight, int weight = QFont::Normal);
// The font of everything that sets none (trees, lists, edit boxes, message boxes): the family above.
QFont ProgramFont();

}  // namespace kovra
