#pragma once
// A crosshair drawn in XOR mode, so that drawing it twice removes it.

#include "DotAppearance.h"

#include <cstdint>
#include <functional>

class QPainter;

namespace ledboard {

class CrosshairMarker {
public:
    CrosshairMarker() = default;
    virtual ~CrosshairMarker() = default;

    // Where it draws; not owned. Nothing is drawn without one.
    QPainter* Canvas = nullptr;
    Rgb Color = clYellow;
    int32_t X = 0; // centre
    int32_t Y = 0;
    uint16_t SizeX = 10; // half-lengths of the arms
    uint16_t SizeY = 10;

    bool Visible() const { return FVisible; }
    void SetVisible(bool value);
    void Show();
    void Hide();
    // Draws the shape when visible (a second call erases it).
    void Draw();

    std::function<void(CrosshairMarker*)> OnChange;

protected:
    virtual void DrawShape();
    virtual void Changed();

private:
    bool FVisible = false;
};

} // namespace ledboard
