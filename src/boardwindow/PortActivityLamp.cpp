/*
 * Draws a round lamp that Blink lights and a single-shot timer darkens again, both by changing
 * FLit and asking for a repaint.
 */
#include "PortActivityLamp.h"

#include <QPainter>

namespace ledboard {

namespace {
// Long enough to be seen for a single short frame.
constexpr int BlinkMs = 80;
} // namespace

PortActivityLamp::PortActivityLamp(QColor litColor, QWidget* parent)
    : QWidget(parent), FLitColor(litColor) {
    setFixedSize(sizeHint());
    FOffTimer.setSingleShot(true);
    FOffTimer.setInterval(BlinkMs);
    connect(&FOffTimer, &QTimer::timeout, this, [this] {
        FLit = false;
        update();
    });
}

void PortActivityLamp::Blink() {
    if (!isEnabled())
        return;
    FLit = true;
    // Starting a running timer restarts it, so blinks at 0 and 50 ms keep the lamp lit until about
    // 130 ms, without a gap.
    FOffTimer.start();
    update();
}

void PortActivityLamp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = FLit ? FLitColor : FLitColor.darker(300);
    if (!isEnabled())
        fill = palette().color(QPalette::Disabled, QPalette::Button);
    p.setPen(palette().color(QPalette::Dark));
    p.setBrush(fill);
    p.drawEllipse(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
}

} // namespace ledboard
