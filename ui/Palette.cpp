/*
 * Computes the WCAG contrast ratio of two colours from their linearised sRGB luminance, from 1 for
 * equal colours to 21 for black on white; argument order and alpha have no effect.
 */
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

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
