#pragma once

class QWidget;

namespace host {

// Layout units as the window tables give them: at 96 dpi one pixel is about 4.57 units across and
// 4 units down; other screens scale by their logical dpi. The one place that knows the mapping.
int unitsToPixelsX(double units);
int unitsToPixelsY(double units);
int pixelsToUnitsX(int pixels);
int pixelsToUnitsY(int pixels);

// Places `w` at (x, y) with size (width, height), all in layout units.
void placeInUnits(QWidget* w, int x, int y, int width, int height);

}  // namespace host
