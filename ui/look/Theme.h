#pragma once
// The program's look, in one place: its colours and its fonts.
//
// Colours: every pair of text and face below keeps a contrast of at least 4.5:1 (the figure for body
// text): white on the cyan of the page buttons would give 2.2:1, so their text is dark teal, and white text
// sits on the teal only. A disabled button has a grey face, plainly unlike an enabled one of either kind.
//
// Fonts: heights are character-cell heights in pixels (ascent plus descent), as the pages give them. Every
// page, view and message box uses one family: Calibri where installed, otherwise Carlito (metric-compatible
// with it), and the system's sans serif after that. The three names say which font the page was drawn
// with; they give the same family.
#include <QColor>
#include <QFont>

namespace kovra::look {

// Page buttons (home, Next, Back, Cancel): the cyan face with dark text, the teal face under the pointer.
inline const QColor kPageFace{37, 192, 219};
inline const QColor kPageText{9, 62, 76};  // 5.3:1 on kPageFace
// The teal of the command strips, the top bar and headings; white text on it is 5.3:1.
inline const QColor kTeal{15, 118, 132};
inline const QColor kTealHover{8, 94, 106};
inline const QColor kTextOnTeal{255, 255, 255};
// Disabled buttons.
inline const QColor kDisabledFace{210, 214, 217};
inline const QColor kDisabledText{80, 88, 92};  // 5.0:1 on kDisabledFace
// Text on white pages.
inline const QColor kBodyText{50, 62, 70};
// The contrast ratio of two colours (1 to 21), by relative luminance.
double ContrastRatio(const QColor& a, const QColor& b);

}  // namespace kovra::look

namespace kovra {

QFont CalibriFont(int pixelHeight, int weight = QFont::Normal);
QFont TahomaFont(int pixelHeight, int weight = QFont::Normal);
// The system's default GUI font at the given height.
QFont GuiFont(int pixelHeight, int weight = QFont::Normal);
// The font of everything that sets none (trees, lists, edit boxes, message boxes): the family above.
QFont ProgramFont();

}  // namespace kovra
