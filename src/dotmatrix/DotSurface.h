#pragma once
// What the content rendering draws into: the dot matrix view implements it
// on screen, BitmapSurface on a plain bitmap (for rendering without windows).

#include "DotBitmap.h"

namespace ledboard {

class DotSurface {
public:
    virtual ~DotSurface() = default;
    // Darkens the rectangle (lights it when the surface is inverse); ignored
    // when x or y lies outside; width or height 0 means up to the edge.
    virtual void ClearRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) = 0;
    // Writes a block in band layout; ignored when x or y lies outside.
    virtual void PutBits(const uint8_t* data, std::size_t size, uint16_t x, uint16_t y,
                         uint16_t width, uint16_t height) = 0;
    virtual void GetBits(ByteBuffer& data, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height) const = 0;
    virtual int32_t ColumnCount() const = 0;
    virtual int32_t RowCount() const = 0;
    // Several blocks drawn as one picture: a surface that shows itself may
    // show them together when the outermost drawing ends.
    virtual void BeginDrawing() {}
    virtual void EndDrawing() {}

    void PutBits(const ByteBuffer& data, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
        PutBits(data.data(), data.size(), x, y, width, height);
    }
};

// Begins a drawing on `surface` and ends it when leaving scope, also when
// the drawing throws.
class DrawingBracket {
public:
    explicit DrawingBracket(DotSurface& surface) : FSurface(surface) { FSurface.BeginDrawing(); }
    ~DrawingBracket() { FSurface.EndDrawing(); }
    DrawingBracket(const DrawingBracket&) = delete;
    DrawingBracket& operator=(const DrawingBracket&) = delete;

private:
    DotSurface& FSurface;
};

// A dot surface over a bitmap of its own.
class BitmapSurface : public DotSurface {
public:
    BitmapSurface(int32_t columnCount, int32_t rowCount) : FBitmap(columnCount, rowCount) {}

    void ClearRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    void PutBits(const uint8_t* data, std::size_t size, uint16_t x, uint16_t y, uint16_t width,
                 uint16_t height) override;
    void GetBits(ByteBuffer& data, uint16_t x, uint16_t y, uint16_t width,
                 uint16_t height) const override;
    int32_t ColumnCount() const override { return FBitmap.ColumnCount(); }
    int32_t RowCount() const override { return FBitmap.RowCount(); }
    using DotSurface::PutBits;

    bool Invers = false; // ClearRect lights instead of darkening
    DotBitmap& Bitmap() { return FBitmap; }
    const DotBitmap& Bitmap() const { return FBitmap; }

private:
    DotBitmap FBitmap;
};

} // namespace ledboard
