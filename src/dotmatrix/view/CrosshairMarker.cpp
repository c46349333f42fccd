/*
 * Draws and erases a crosshair by XOR on a borrowed painter. Drawing twice with the same position,
 * size and colour restores the pixels, so hide the marker before changing any of these.
 */
#include "CrosshairMarker.h"

#include <QPainter>

namespace ledboard {

void CrosshairMarker::SetVisible(bool value) {
    if (value == FVisible)
        return;
    if (value)
        Show();
    else
        Hide();
    Changed();
}

void CrosshairMarker::Show() {
    FVisible = true;
    Draw();
}

void CrosshairMarker::Hide() {
    // Draw does nothing once FVisible is false, so the erasing pass has to come before the flag is
    // cleared.
    Draw();
    FVisible = false;
}

void CrosshairMarker::Draw() {
    if (!Canvas || !FVisible)
        return;
    Canvas->save();
    // Exact XOR needs every pixel either drawn fully or not at all.
    Canvas->setRenderHint(QPainter::Antialiasing, false);
    Canvas->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(ColorToQColor(Color));
    pen.setWidth(1);
    pen.setStyle(Qt::DashLine);
    Canvas->setPen(pen);
    DrawShape();
    Canvas->restore();
}

void CrosshairMarker::DrawShape() {
    Canvas->drawLine(X - SizeX, Y, X + SizeX, Y);
    Canvas->drawLine(X, Y - SizeY, X, Y + SizeY);
}

void CrosshairMarker::Changed() {
    if (OnChange)
        OnChange(this);
}

} // namespace ledboard
