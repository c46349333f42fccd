/*
 * Shows a grid of dots as a widget and lets the user edit, select and move them with the mouse.
 * Drawing calls and single-dot edits change FBitmap and request a repaint of the pixels concerned;
 * paintEvent later copies dot images into a back buffer and from there to the screen. The mouse
 * handlers turn pixels into dots and switch between editing, a rubber band (FSelecting) and
 * dragging (FDragging) a selection that floats in FSelectionBitmap. DropSelection writes the
 * floating dots back to FBitmap. Without a live appearance, plain dot images are used.
 */
#include "DotMatrixView.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace ledboard {

namespace {

// Floor division, so that pixels left of or above the widget map to -1.
int32_t FloorDiv(int32_t a, int32_t b) {
    // Plain division truncates towards zero and would put pixel -1 into column 0. With b = 8, -1
    // and -8 give -1, and -9 gives -((9 + 7) / 8) = -2. b must be positive.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

DotMatrixView::DotMatrixView(QWidget* parent)
    : QWidget(parent), FBitmap(5, 7), FSelectionBitmap(5, 7) {
    // Qt does not erase the background of an opaque widget, so paintEvent has to cover the whole
    // repaint rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button pressed set the cursor over the selection.
    setMouseTracking(true);
    // SetDotAt clears this flag before an edit and reads it afterwards to learn whether the bitmap
    // reported a change.
    FBitmap.OnChange = [this](DotBitmap*) { FBitmapChanged = true; };
    ApplyClientSize();
}

DotMatrixView::~DotMatrixView() {
    // The appearance can outlive the view, and its callback captures `this`.
    if (DotAppearance* params = LiveParams())
        params->OnChange = nullptr;
    // An override cursor applies to the whole application and would stay if the view went away in
    // the middle of a drag.
    EndDrag();
}

DotAppearance* DotMatrixView::LiveParams() const {
    // The appearance belongs to someone else, who may free it first.
    return FDotLookLife.expired() ? nullptr : FDotLook;
}

DotAppearance* DotMatrixView::Look() const {
    return LiveParams();
}

// ---- size and appearance ----

int32_t DotMatrixView::DotRasterX() const {
    const DotAppearance* params = LiveParams();
    // Worked out afresh from the appearance and the screen resolution. Painting and hit-testing
    // use the FDotRasterX field instead, which MakeDotImages refreshes together with the images.
    return params ? params->PixelRasterX(logicalDpiX()) : FDotRasterX;
}

int32_t DotMatrixView::DotRasterY() const {
    const DotAppearance* params = LiveParams();
    return params ? params->PixelRasterY(logicalDpiY()) : FDotRasterY;
}

void DotMatrixView::ApplyClientSize() {
    resize(std::max(FColumnCount * DotRasterX(), 0), std::max(FRowCount * DotRasterY(), 0));
    updateGeometry();
}

QSize DotMatrixView::sizeHint() const {
    return QSize(FColumnCount * DotRasterX(), FRowCount * DotRasterY());
}

void DotMatrixView::SetColumnCount(int32_t value) {
    if (value == FColumnCount)
        return;
    // ApplyClientSize computes the widget size from this field, so it is set first.
    FColumnCount = value;
    ApplyClientSize();
    FBitmap.SetColumnCount(value);
    update();
}

void DotMatrixView::SetRowCount(int32_t value) {
    if (value == FRowCount)
        return;
    FRowCount = value;
    ApplyClientSize();
    FBitmap.SetRowCount(value);
    update();
}

void DotMatrixView::SetDotRasterX(int32_t value) {
    if (value == FDotRasterX)
        return;
    FDotRasterX = value;
    update();
}

void DotMatrixView::SetDotRasterY(int32_t value) {
    if (value == FDotRasterY)
        return;
    FDotRasterY = value;
    update();
}

void DotMatrixView::SetDotShape(DotShapeKind value) {
    if (value == FDotShape)
        return;
    FDotShape = value;
    if (value != dsRect)
        ApplyClientSize();
    update();
}

void DotMatrixView::SetBackGroundColor(Rgb value) {
    if (value == FBackGroundColor)
        return;
    FBackGroundColor = value;
    update();
}

void DotMatrixView::SetDotAppearance(DotAppearance* params) {
    // Once the attached appearance has been freed, LiveParams() is null and would match a null
    // argument. Comparing the stored pointer as well lets such a call go on and drop the stale
    // one.
    if (params == LiveParams() && FDotLook == params)
        return;
    if (DotAppearance* old = LiveParams())
        old->OnChange = nullptr;
    FDotLook = params;
    FDotLookLife = params ? params->LifeToken() : std::weak_ptr<void>();
    if (params) {
        // Set before MakeDotImages runs, because the dot images are painted on this colour.
        SetBackGroundColor(clBlack);
        params->OnChange = [this](DotAppearance*) {
            MakeDotImages();
            update();
        };
    }
    MakeDotImages();
    update();
}

// Rebuilds the images and takes over their raster, then resizes the widget to match. Without a
// live appearance nothing changes here; EnsurePlainDotImages sees to the images at the next paint.
void DotMatrixView::MakeDotImages() {
    const DotAppearance* params = LiveParams();
    if (!params)
        return;
    FPixelsPerInchX = logicalDpiX();
    FPixelsPerInchY = logicalDpiY();
    // The qualifier is needed: inside the class, the plain name finds this member and hides the
    // namespace function.
    FDotImages =
        ledboard::MakeDotImages(*params, FPixelsPerInchX, FPixelsPerInchY, FBackGroundColor);
    FPlainImages = false;
    FDotRasterX = FDotImages.RasterX;
    FDotRasterY = FDotImages.RasterY;
    ApplyClientSize();
}

void DotMatrixView::EnsurePlainDotImages() {
    // When an appearance has been freed, FPlainImages is still false, so both tests fail and plain
    // images are built at the last raster.
    if (LiveParams() && !FPlainImages)
        return;
    // Raster and background are the key of the cached pair. The setters merely store new values,
    // and the mismatch is noticed here at the next paint.
    if (FPlainImages && FDotImages.RasterX == FDotRasterX && FDotImages.RasterY == FDotRasterY &&
        FPlainBackground == FBackGroundColor && !FDotImages.On.isNull())
        return;
    FDotImages = MakePlainDotImages(FDotRasterX, FDotRasterY, FBackGroundColor);
    FPlainImages = true;
    FPlainBackground = FBackGroundColor;
}

// ---- dot surface ----

void DotMatrixView::RepaintDots(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Follows the rectangle rules of the bitmap, so that the repainted area matches the dots
    // written. In a grid of 5 columns, x = 3 with width 0 or 4 becomes width 2.
    if (width == 0 || width > FColumnCount - x)
        width = FColumnCount - x;
    if (height == 0 || height > FRowCount - y)
        height = FRowCount - y;
    if (width <= 0 || height <= 0)
        return;
    const QRect pixels(x * FDotRasterX, y * FDotRasterY, width * FDotRasterX, height * FDotRasterY);
    // One invalidation per drawing, not one per glyph.
    if (FDrawingDepth > 0)
        FDrawingRepaint = FDrawingRepaint.united(pixels);
    else
        update(pixels);
}

void DotMatrixView::BeginDrawing() {
    ++FDrawingDepth;
}

void DotMatrixView::EndDrawing() {
    // An end without a begin is ignored, and inner ends of nested drawings just lower the depth.
    // The outermost one requests the collected area and then empties it for the next drawing.
    if (FDrawingDepth == 0 || --FDrawingDepth > 0)
        return;
    if (!FDrawingRepaint.isEmpty())
        update(FDrawingRepaint);
    FDrawingRepaint = QRect();
}

void DotMatrixView::ClearRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    if (x >= FColumnCount || y >= FRowCount)
        return;
    FBitmap.Fill(x, y, width, height, FInvers);
    RepaintDots(x, y, width, height);
}

void DotMatrixView::PutBits(const uint8_t* bits, std::size_t size, uint16_t x, uint16_t y,
                            uint16_t width, uint16_t height) {
    if (x >= FColumnCount || y >= FRowCount)
        return;
    FBitmap.PutBits(bits, size, x, y, width, height);
    RepaintDots(x, y, width, height);
}

void DotMatrixView::GetBits(ByteBuffer& bits, uint16_t x, uint16_t y, uint16_t width,
                            uint16_t height) const {
    FBitmap.GetBits(bits, x, y, width, height);
}

void DotMatrixView::InvertRect(uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    FBitmap.Invert(x, y, width, height);
    if (x < FColumnCount && y < FRowCount)
        RepaintDots(x, y, width, height);
}

void DotMatrixView::SetInvers(bool value) {
    if (value == FInvers)
        return;
    FInvers = value;
    // The bitmap holds dots as they are shown, so changing the mode flips them all; zero width and
    // height reach to the edges.
    InvertRect(0, 0, 0, 0);
}

void DotMatrixView::SetDotAt(int32_t column, int32_t row, bool value) {
    if (FReadOnly)
        return;
    // Only a dot that really changed is redrawn.
    FBitmapChanged = false;
    // `value` means set or cleared, not lit or dark: on an inverse view, setting a dot stores true
    // != true, which is a dark dot.
    FBitmap.SetDot(column, row, value != FInvers);
    if (FBitmapChanged)
        RepaintDots(column, row, 1, 1);
}

// ---- painting ----

void DotMatrixView::DrawDot(int32_t column, int32_t row) {
    // While the rubber band runs, the dots are still read from the bitmap. Afterwards a selected
    // dot comes from FSelectionBitmap, relative to the selection's corner: with X = 4, grid column
    // 6 reads column 2 there.
    const bool inSelection = FSelection.Contains(column, row);
    bool lit;
    if (FSelectionActive && !FSelecting && inSelection)
        lit = FSelectionBitmap.GetDot(column - FSelection.X, row - FSelection.Y);
    else
        lit = FBitmap.GetDot(column, row);
    // The selection shows as a negative, while drawn and while it floats.
    const bool negative = inSelection && (FSelectionActive || FSelecting);
    // The back buffer begins at the first visible dot, not at the widget's origin, hence the
    // subtraction.
    CopyDotImage(FBackBuffer, lit ? FDotImages.On : FDotImages.Off,
                 (column - FFirstVisibleCol) * FDotRasterX, (row - FFirstVisibleRow) * FDotRasterY,
                 negative);
}

void DotMatrixView::paintEvent(QPaintEvent* event) {
    const QRect clip = event->rect();
    QPainter painter(this);
    // Without a positive raster there are no cells, and the divisions below would fail.
    if (FDotRasterX <= 0 || FDotRasterY <= 0) {
        painter.fillRect(clip, ColorToQColor(FBackGroundColor));
        return;
    }
    EnsurePlainDotImages();
    // Only the dots that meet the repaint rectangle are drawn.
    FFirstVisibleCol = clip.left() / FDotRasterX;
    FFirstVisibleRow = clip.top() / FDotRasterY;
    // QRect::right() and bottom() are inclusive, so these are the last dots touched. With a raster
    // of 8, a clip from pixel 10 and 20 wide ends at pixel 29: columns 1 to 3, a buffer 24 pixels
    // wide.
    const int32_t lastCol = clip.right() / FDotRasterX;
    const int32_t lastRow = clip.bottom() / FDotRasterY;
    const int32_t columns = lastCol - FFirstVisibleCol + 1;
    const int32_t rows = lastRow - FFirstVisibleRow + 1;
    const QSize bufferSize(columns * FDotRasterX, rows * FDotRasterY);
    // The buffer is kept between paints and allocated anew when the number of cells or the raster
    // changes.
    if (FBackBuffer.size() != bufferSize)
        FBackBuffer = QImage(bufferSize, QImage::Format_RGB32);
    for (int32_t column = FFirstVisibleCol; column <= lastCol; ++column)
        for (int32_t row = FFirstVisibleRow; row <= lastRow; ++row)
            DrawDot(column, row);
    // The buffer starts on a cell border, the clip need not. In the example above the copy begins
    // at 10 % 8 = 2 within the buffer.
    painter.drawImage(
        clip.topLeft(), FBackBuffer,
        QRect(clip.left() % FDotRasterX, clip.top() % FDotRasterY, clip.width(), clip.height()));
}

// ---- selection ----

void DotMatrixView::DoSelect() {
    // Listeners receive a default rectangle when no selection is active, whatever FSelection still
    // holds.
    if (OnSelect)
        OnSelect(this, FSelectionActive ? FSelection : DotRect{});
}

// Normalises, then cuts the rectangle to the grid. X = 6 with width -2 becomes X = 4 with width 2;
// in a grid of 5 columns its right end 6 is then cut to 5, which leaves width 1. Listeners are
// told here just while a selection is active.
void DotMatrixView::SetSelection(DotRect value) {
    // A rectangle given from its far corner is turned round.
    if (value.Width < 0)
        value = {value.X + value.Width, value.Y, -value.Width, value.Height};
    if (value.Height < 0)
        value = {value.X, value.Y + value.Height, value.Width, -value.Height};
    if (value == FSelection)
        return;
    value = DotRect::FromCorners(
        std::clamp(value.X, 0, FColumnCount), std::clamp(value.Y, 0, FRowCount),
        std::clamp(value.Right(), 0, FColumnCount), std::clamp(value.Bottom(), 0, FRowCount));
    FSelection = value;
    if (FSelectionActive) {
        // The crosshair is erased before the repaint request and put back afterwards if it was
        // showing; a hidden marker passes through both calls unchanged.
        const bool markerVisible = FMarker.Visible();
        FMarker.Hide();
        update();
        FMarker.SetVisible(markerVisible);
        DoSelect();
    }
}

// Ending a selection here writes no dots back. DropSelection stores the floating block first and
// then calls this.
void DotMatrixView::SetSelectionActive(bool value) {
    if (value == FSelectionActive)
        return;
    FSelectionActive = value;
    if (!value)
        FSelectionLifted = false;
    SetControlCursor(Qt::ArrowCursor);
    update();
    DoSelect();
}

// Copies the selected dots and leaves the originals in the bitmap. They are darkened at the first
// press inside the selection, so one that is made but not picked up changes nothing.
void DotMatrixView::LiftSelection() {
    ByteBuffer block;
    FBitmap.GetBits(block, static_cast<uint16_t>(FSelection.X), static_cast<uint16_t>(FSelection.Y),
                    static_cast<uint16_t>(FSelection.Width),
                    static_cast<uint16_t>(FSelection.Height));
    FSelectionBitmap.SetSize(FSelection.Width, FSelection.Height);
    // The size was set just before, so the zeros cover the whole selection bitmap.
    FSelectionBitmap.PutBits(block, 0, 0, 0, 0);
}

void DotMatrixView::DropSelection() {
    // Only the part that lies inside the grid is written.
    const DotRect inside = DotRect::FromCorners(
        std::max(FSelection.X, 0), std::max(FSelection.Y, 0),
        std::min(FSelection.Right(), FColumnCount), std::min(FSelection.Bottom(), FRowCount));
    // A selection dragged wholly outside must skip this, because a width of 0 would mean up to the
    // edge. One at X = -2 with width 5 has columns 0 to 2 inside, read from column 0 - (-2) = 2 of
    // the floating block.
    if (!inside.Empty()) {
        ByteBuffer block;
        FSelectionBitmap.GetBits(block, static_cast<uint16_t>(inside.X - FSelection.X),
                                 static_cast<uint16_t>(inside.Y - FSelection.Y),
                                 static_cast<uint16_t>(inside.Width),
                                 static_cast<uint16_t>(inside.Height));
        FBitmap.PutBits(block, static_cast<uint16_t>(inside.X), static_cast<uint16_t>(inside.Y),
                        static_cast<uint16_t>(inside.Width), static_cast<uint16_t>(inside.Height));
    }
    FSelection = inside;
    SetSelectionActive(false);
    update();
}

// ---- mouse ----

QPoint DotMatrixView::DotAt(QPoint pixel) const {
    // (-1, -1) is rejected by InGrid, and the division by a zero raster is avoided.
    if (FDotRasterX <= 0 || FDotRasterY <= 0)
        return QPoint(-1, -1);
    return QPoint(FloorDiv(pixel.x(), FDotRasterX), FloorDiv(pixel.y(), FDotRasterY));
}

bool DotMatrixView::InGrid(int32_t column, int32_t row) const {
    return column >= 0 && row >= 0 && column < FColumnCount && row < FRowCount;
}

QPoint DotMatrixView::ClampToGrid(int32_t column, int32_t row) const {
    // The inner max keeps the upper bound from falling below 0 on an empty grid, which std::clamp
    // does not allow; the result is then 0.
    return QPoint(std::clamp(column, 0, std::max(FColumnCount - 1, 0)),
                  std::clamp(row, 0, std::max(FRowCount - 1, 0)));
}

void DotMatrixView::SetControlCursor(Qt::CursorShape shape) {
    // The arrow stands for no cursor of its own, so the widget goes back to its parent's.
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(shape);
}

void DotMatrixView::BeginDrag() {
    FDragging = true;
    // Qt stacks override cursors, and each one set needs one restore. FScreenCursorSet keeps the
    // two paired even when BeginDrag or EndDrag runs twice.
    if (DragSelectedCursor != Qt::ArrowCursor && !FScreenCursorSet) {
        QGuiApplication::setOverrideCursor(DragSelectedCursor);
        FScreenCursorSet = true;
    }
}

void DotMatrixView::EndDrag() {
    FDragging = false;
    if (FScreenCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        FScreenCursorSet = false;
    }
}

void DotMatrixView::EditDot(Qt::MouseButton button, int32_t column, int32_t row) {
    if (button == Qt::LeftButton)
        SetDotAt(column, row, true);
    else if (button == Qt::RightButton)
        SetDotAt(column, row, false);
}

// Decides what the press begins. Ctrl alone with the left button starts a rubber band; otherwise
// an active selection is picked up or put down, and without one the dot is edited. Presses outside
// the grid are ignored.
void DotMatrixView::MouseDownAt(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                int32_t column, int32_t row) {
    if (!InGrid(column, row))
        return;
    FMouseDot = QPoint(column, row);
    FPressed = true;
    FPressedButton = button;

    if (button == Qt::LeftButton && modifiers == Qt::ControlModifier) {
        // A floating selection that was moved exists nowhere else: put it
        // down before a new one replaces it.
        if (FSelectionActive && FSelectionLifted)
            DropSelection();
        // The anchor stays the fixed corner of the rubber band while the pointer moves the
        // opposite one.
        FDragAnchor = FMouseDot;
        // A selection that was not lifted can simply be replaced, since the bitmap still has its
        // dots. The rectangle is set before activation so that listeners are told the new one.
        SetSelection(DotRect{column, row, 1, 1});
        SetSelectionActive(true);
        FSelecting = true;
        SetControlCursor(Qt::CrossCursor);
        update();
        return;
    }
    if (FSelectionActive) {
        if (FSelection.Empty()) {
            SetSelectionActive(false);
            FPressed = false;
        } else if (FSelection.Contains(column, row)) {
            // Lift the dots off the bitmap and carry them. Once lifted, the
            // bitmap under the selection holds the dots it covers, which
            // must survive a further move.
            const DotRect inside =
                DotRect::FromCorners(std::max(FSelection.X, 0), std::max(FSelection.Y, 0),
                                     std::min(FSelection.Right(), FColumnCount),
                                     std::min(FSelection.Bottom(), FRowCount));
            if (!FSelectionLifted && !inside.Empty()) {
                // Dark dots in band layout, one byte per row for each started band of 8 columns:
                // 10 columns by 7 rows take 2 * 7 = 14 bytes.
                const ByteBuffer zeros(
                    static_cast<std::size_t>((inside.Width + 7) / 8) * inside.Height, 0);
                FBitmap.PutBits(
                    zeros, static_cast<uint16_t>(inside.X), static_cast<uint16_t>(inside.Y),
                    static_cast<uint16_t>(inside.Width), static_cast<uint16_t>(inside.Height));
            }
            FSelectionLifted = true;
            FDragAnchor = FMouseDot;
            BeginDrag();
        } else {
            // A press beside the selection just puts it down. Clearing FPressed keeps the
            // following moves from editing dots with the same press.
            DropSelection();
            FPressed = false;
        }
        return;
    }
    EditDot(button, column, row);
}

void DotMatrixView::MouseMoveAt(Qt::MouseButtons buttons, int32_t column, int32_t row) {
    // While a rubber band or a drag runs, the pointer is held to the grid.
    if (FSelecting || FDragging) {
        const QPoint clamped = ClampToGrid(column, row);
        column = clamped.x();
        row = clamped.y();
    } else if (!InGrid(column, row)) {
        return;
    }
    FMouseDot = QPoint(column, row);

    if (FSelecting) {
        // The far corner is exclusive, hence + 1, and min and max keep the anchor dot inside in
        // either direction: anchor 4 and pointer 2 give columns 2 to 4, width 3.
        SetSelection(DotRect::FromCorners(
            std::min(FDragAnchor.x(), column), std::min(FDragAnchor.y(), row),
            std::max(FDragAnchor.x(), column) + 1, std::max(FDragAnchor.y(), row) + 1));
    } else if (FSelectionActive) {
        if (FDragging) {
            // The anchor follows the pointer, so each move adds just the step since the last one.
            // FSelection is changed directly because SetSelection would cut it at the edge, while
            // a dragged selection may hang over it.
            if (FMouseDot != FDragAnchor) {
                const QPoint delta = FMouseDot - FDragAnchor;
                FSelection.X += delta.x();
                FSelection.Y += delta.y();
                FDragAnchor = FMouseDot;
                update();
            }
        } else {
            SetControlCursor(FSelection.Contains(column, row) ? OverSelectedCursor
                                                              : Qt::ArrowCursor);
        }
    } else if (!(buttons & (Qt::LeftButton | Qt::RightButton))) {
        // No editing button is held any more, so the press is over even if its release was not
        // seen here.
        FPressed = false;
    } else if (FPressed) {
        // The button of the press decides between setting and clearing, whichever buttons are held
        // by now.
        EditDot(FPressedButton, column, row);
    }
}

void DotMatrixView::MouseUpAt(Qt::MouseButton /*button*/, int32_t /*column*/, int32_t /*row*/) {
    // A release ends what the press began wherever the pointer is now.
    if (FSelecting) {
        // Once FSelecting is false, DrawDot takes the selected dots from FSelectionBitmap, so it
        // is filled first.
        LiftSelection();
        SetControlCursor(Qt::ArrowCursor);
        FSelecting = false;
        update();
        return;
    }
    if (FDragging)
        EndDrag();
    FPressed = false;
}

void DotMatrixView::mousePressEvent(QMouseEvent* event) {
    const QPoint dot = DotAt(event->position().toPoint());
    MouseDownAt(event->button(), event->modifiers(), dot.x(), dot.y());
    event->accept();
}

void DotMatrixView::mouseMoveEvent(QMouseEvent* event) {
    // Qt keeps sending moves to the widget that took the press, so the dot can lie outside the
    // grid or be negative; MouseMoveAt clamps or ignores it.
    const QPoint dot = DotAt(event->position().toPoint());
    MouseMoveAt(event->buttons(), dot.x(), dot.y());
    event->accept();
}

void DotMatrixView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint dot = DotAt(event->position().toPoint());
    MouseUpAt(event->button(), dot.x(), dot.y());
    event->accept();
}

} // namespace ledboard
