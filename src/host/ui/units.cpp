/*
 * Converts the layout units of the window tables to screen pixels and back, scaling by the primary
 * screen's logical dpi against 96. For example, 457 units across give 100 pixels at 96 dpi and 150
 * pixels at 144 dpi; each result is rounded to the nearest whole pixel or unit.
 */
#include "host/ui/units.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace host {

namespace {
constexpr double kUnitsPerPixelX = 4.57;
constexpr double kUnitsPerPixelY = 4.0;

double dpiScaleX() {
    const QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen, as when no display is open, the scale is 1, so the 96 dpi mapping holds.
    return s ? s->logicalDotsPerInchX() / 96.0 : 1.0;
}
double dpiScaleY() {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInchY() / 96.0 : 1.0;
}
}  // namespace

int unitsToPixelsX(double units) {
    return static_cast<int>(std::lround(units / kUnitsPerPixelX * dpiScaleX()));
}
int unitsToPixelsY(double units) {
    return static_cast<int>(std::lround(units / kUnitsPerPixelY * dpiScaleY()));
}
int pixelsToUnitsX(int pixels) {
    return static_cast<int>(std::lround(pixels * kUnitsPerPixelX / dpiScaleX()));
}
int pixelsToUnitsY(int pixels) {
    return static_cast<int>(std::lround(pixels * kUnitsPerPixelY / dpiScaleY()));
}

void placeInUnits(QWidget* w, int x, int y, int width, int height) {
    w->setGeometry(unitsToPixelsX(x), unitsToPixelsY(y), unitsToPixelsX(width), unitsToPixelsY(height));
}

}  // namespace host
