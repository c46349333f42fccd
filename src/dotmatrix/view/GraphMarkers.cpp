/*
 * Draws a dashed cross in XOR mode, so that drawing it a second time at the same place restores
 * the pixels underneath; SetVisible shows or hides it this way and then reports the change.
 */
#include "GraphMarkers.h"

#include <QPainter>

void TMarker::SetVisible(bool value) {
    if (value == FVisible)
        return;
    if (value)
        Show();
    else
        Hide();
    Changed();
}

void TMarker::Show() {
    FVisible = true;
    Draw();
}

// Draws before clearing the flag, because Draw returns at once when FVisible is false.
void TMarker::Hide() {
    Draw();
    FVisible = false;
}

void TMarker::Draw() {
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

void TMarker::DrawShape() {
    Canvas->drawLine(X - SizeX, Y, X + SizeX, Y);
    Canvas->drawLine(X, Y - SizeY, X, Y + SizeY);
}

void TMarker::Changed() {
    if (OnChange)
        OnChange(this);
}
