#pragma once
// The on-screen dot matrix: shows a dot bitmap as a grid of dots painted from
// two pre-made dot images, lets the user light (left button) and darken
// (right button) dots, select a rectangle with Ctrl+left and drag the
// selected dots elsewhere. It is also a dot surface the content draws into.

#include "CrosshairMarker.h"
#include "DotAppearance.h"
#include "DotBitmap.h"
#include "DotPicture.h"
#include "DotSurface.h"

#include "DotRect.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>

namespace ledboard {

class DotMatrixView;
using SelectHandler = std::function<void(DotMatrixView* sender, const DotRect& selectedRect)>;

class DotMatrixView : public QWidget, public DotSurface {
    Q_OBJECT
public:
    explicit DotMatrixView(QWidget* parent = nullptr);
    ~DotMatrixView() override;

    int32_t ColumnCount() const override { return FColumnCount; }
    int32_t RowCount() const override { return FRowCount; }
    void SetColumnCount(int32_t value);
    void SetRowCount(int32_t value);
    // Pitch of the grid in pixels; with an appearance attached, its pitch
    // at this widget's resolution.
    int32_t DotRasterX() const;
    int32_t DotRasterY() const;
    void SetDotRasterX(int32_t value);
    void SetDotRasterY(int32_t value);
    DotShapeKind DotShape() const { return FDotShape; }
    void SetDotShape(DotShapeKind value);
    Rgb BackGroundColor() const { return FBackGroundColor; }
    void SetBackGroundColor(Rgb value);
    // The bitmap holds the negative of the picture: switching flips every
    // dot; single-dot edits and ClearRect store complemented values.
    bool Invers() const { return FInvers; }
    void SetInvers(bool value);
    // Ignores mouse edits of single dots (selecting and moving still work).
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    Qt::CursorShape OverSelectedCursor = Qt::ArrowCursor;
    Qt::CursorShape DragSelectedCursor = Qt::ArrowCursor;
    Qt::CursorShape PointCursor = Qt::ArrowCursor; // kept, not used
    // Fired when the selection changes; (0, 0, 0, 0) when it ends.
    SelectHandler OnSelect;

    // The appearance of the dots; not owned, may be null.
    DotAppearance* Look() const;
    void SetDotAppearance(DotAppearance* params);

    // The dot surface: rectangles starting outside are ignored, a width or
    // height of 0 reaches the edge.
    void ClearRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) override;
    void PutBits(const uint8_t* data, std::size_t size, uint16_t x, uint16_t y, uint16_t width,
                 uint16_t height) override;
    void GetBits(ByteBuffer& data, uint16_t x, uint16_t y, uint16_t width,
                 uint16_t height) const override;
    using DotSurface::PutBits;
    // Within a drawing the dots changed are repainted once, at its end.
    void BeginDrawing() override;
    void EndDrawing() override;
    void InvertRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height);
    // A mouse edit: ignored when read-only; stores value xor Invers.
    void SetDotAt(int32_t column, int32_t row, bool value);

    const DotBitmap& Bitmap() const { return FBitmap; }
    const DotBitmap& SelectionBitmap() const { return FSelectionBitmap; }
    DotRect Selection() const { return FSelection; }
    bool SelectionActive() const { return FSelectionActive; }
    bool Selecting() const { return FSelecting; }
    bool Dragging() const { return FDragging; }
    bool Pressed() const { return FPressed; }
    const QImage& OnDotImage() const { return FDotImages.On; }
    const QImage& OffDotImage() const { return FDotImages.Off; }
    int32_t PixelsPerInchX() const { return FPixelsPerInchX; }
    int32_t PixelsPerInchY() const { return FPixelsPerInchY; }
    CrosshairMarker& Marker() { return FMarker; }

    // The dot under a pixel of the widget (may lie outside the grid).
    QPoint DotAt(QPoint pixel) const;
    // The mouse in dot coordinates; the Qt mouse events end up here.
    void MouseDownAt(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int32_t column,
                     int32_t row);
    void MouseMoveAt(Qt::MouseButtons buttons, int32_t column, int32_t row);
    void MouseUpAt(Qt::MouseButton button, int32_t column, int32_t row);

    QSize sizeHint() const override;

protected:
    // Copies the dot's image into the back buffer (negative inside the
    // selection).
    virtual void DrawDot(int32_t column, int32_t row);
    virtual void DoSelect();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool InGrid(int32_t column, int32_t row) const;
    QPoint ClampToGrid(int32_t column, int32_t row) const;
    void MakeDotImages();
    void EnsurePlainDotImages();
    void ApplyClientSize();
    // Schedules a repaint of a clipped dot rectangle.
    void RepaintDots(int32_t x, int32_t y, int32_t width, int32_t height);
    void SetSelection(DotRect value);
    void SetSelectionActive(bool value);
    void LiftSelection();
    void DropSelection();
    void EditDot(Qt::MouseButton button, int32_t column, int32_t row);
    void SetControlCursor(Qt::CursorShape shape);
    void BeginDrag();
    void EndDrag();
    DotAppearance* LiveParams() const;

    int32_t FColumnCount = 5;
    int32_t FRowCount = 7;
    int32_t FDotRasterX = 6;
    int32_t FDotRasterY = 6;
    DotShapeKind FDotShape = dsSquare;
    Rgb FBackGroundColor = clBlack;
    bool FInvers = false;
    bool FReadOnly = false;

    DotBitmap FBitmap;
    DotBitmap FSelectionBitmap;
    bool FPressed = false;
    Qt::MouseButton FPressedButton = Qt::NoButton;
    QPoint FMouseDot;
    QImage FBackBuffer;
    bool FBitmapChanged = false;
    DotAppearance* FDotLook = nullptr;
    std::weak_ptr<void> FDotLookLife;
    int32_t FPixelsPerInchX = 0;
    int32_t FPixelsPerInchY = 0;
    DotImages FDotImages;
    bool FPlainImages = true; // made without an appearance
    Rgb FPlainBackground = clBlack;
    DotRect FSelection;
    bool FSelectionActive = false;
    // The floating dots were taken off the bitmap (a drag started), so
    // discarding them would lose them.
    bool FSelectionLifted = false;
    CrosshairMarker FMarker;
    bool FSelecting = false;
    bool FScreenCursorSet = false;
    bool FDragging = false;
    QPoint FDragAnchor;
    int FDrawingDepth = 0;
    QRect FDrawingRepaint; // pixels to repaint when the drawing ends
    int32_t FFirstVisibleCol = 0;
    int32_t FFirstVisibleRow = 0;
};

} // namespace ledboard
