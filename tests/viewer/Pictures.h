#pragma once
// Small pictures for the viewer tests.
#include <QImage>

namespace kovra::viewer::test {

// Left half red, right half blue: shows both where a picture went and that it was not mirrored.
inline QImage Halves(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::red);
  for (int y = 0; y < height; ++y) {
    for (int x = width / 2; x < width; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
  }
  return image;
}

}  // namespace kovra::viewer::test
