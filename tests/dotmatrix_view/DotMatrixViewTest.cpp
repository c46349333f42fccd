// The dot matrix view, offscreen: size, dot images, painting, mouse editing,
// selection, drag and drop, Invers.
#include "DotMatrixView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <vector>

using namespace ledboard;

namespace {

// Counts the dots that a paint draws.
class CountingMatrix : public DotMatrixView {
public:
    using DotMatrixView::DoSelect;
    // Adds up over all paints, so a test sets it back to 0 just before the paint it measures.
    int DrawnDots = 0;

protected:
    // Counts and then draws as usual, so the same view can also be compared by its pixels.
    void DrawDot(int32_t column, int32_t row) override {
        ++DrawnDots;
        DotMatrixView::DrawDot(column, row);
    }
};

// Leaves the zoom alone; the tests that depend on a certain pitch set it themselves.
void SetBoardLook(LedDotAppearance& params) {
    params.SetDotWidth(4.75);
    params.SetDotHeight(4.75);
    params.SetGlow(0);
    params.SetOnColor(0x0000FF);
    params.SetOffColor(0x0F0F40);
}

// Sends a real mouse event at a pixel of the widget.
void SendMouse(QWidget& widget, QEvent::Type type, QPoint pixel, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Qt tells the button that caused the event from the buttons held during it: a move has no
    // causing button, and a release no longer lists the released one as held.
    QMouseEvent event(type, QPointF(pixel), widget.mapToGlobal(QPointF(pixel)), button, buttons,
                      modifiers);
    // Delivered before the call returns, so the caller can check the result at once.
    QApplication::sendEvent(&widget, &event);
}

// Shows the widget and waits until the platform lets it paint.
bool ShowExposed(QWidget& widget) {
    widget.show();
    QElapsedTimer timer;
    timer.start();
    // The window handle is null until the native window exists, hence the double test. After 10
    // seconds the loop gives up and the function returns false, so a platform that never exposes
    // the window fails the test instead of hanging it.
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed()) &&
           timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Works off what is still queued, so that a late first paint does not end up in a count
    // started afterwards.
    QApplication::processEvents();
    return widget.windowHandle() && widget.windowHandle()->isExposed();
}

// The view's dots as a string grid, for readable comparisons.
std::string Row(const DotBitmap& bitmap, int row) {
    std::string text;
    for (int c = 0; c < bitmap.ColumnCount(); ++c)
        text += bitmap.GetDot(c, row) ? '#' : '.';
    return text;
}

// A 12 x 6 view without an appearance, which keeps the default raster of 6 pixels per dot. Each
// OnSelect call is appended to Selections, so tests can check the last report as well as how many
// there were.
class ViewFixture : public testing::Test {
protected:
    void SetUp() override {
        Matrix.SetColumnCount(12);
        Matrix.SetRowCount(6);
        Matrix.OnSelect = [this](DotMatrixView* sender, const DotRect& rect) {
            EXPECT_EQ(sender, &Matrix);
            Selections.push_back(rect);
        };
    }
    // A 3 x 2 pattern at (2, 1): lit, dark, lit / dark, lit, lit.
    void DrawPattern() { Matrix.PutBits(ByteBuffer{0xA0, 0x60}, 2, 1, 3, 2); }
    // Pulls a rubber band with Ctrl and the left button, in dot coordinates. Both end dots belong
    // to the selection: (2, 1) to (4, 2) gives X 2, Y 1, width 3, height 2.
    void Select(int fromColumn, int fromRow, int toColumn, int toRow) {
        Matrix.MouseDownAt(Qt::LeftButton, Qt::ControlModifier, fromColumn, fromRow);
        Matrix.MouseMoveAt(Qt::LeftButton, toColumn, toRow);
        Matrix.MouseUpAt(Qt::LeftButton, toColumn, toRow);
    }

    CountingMatrix Matrix;
    std::vector<DotRect> Selections;
};

} // namespace

TEST(DotMatrixViewSize, NewControlAndBoardSize) {
    DotMatrixView matrix;
    // 5 x 7 dots at 6 pixels each.
    EXPECT_EQ(matrix.size(), QSize(30, 42));
    EXPECT_EQ(matrix.Bitmap().ColumnCount(), 5);
    EXPECT_EQ(matrix.Bitmap().RowCount(), 7);
    EXPECT_EQ(matrix.SelectionBitmap().ColumnCount(), 5);
    EXPECT_FALSE(matrix.SelectionActive());
    EXPECT_FALSE(matrix.Marker().Visible());
    matrix.SetColumnCount(192);
    matrix.SetRowCount(32);
    EXPECT_EQ(matrix.size(), QSize(1152, 192));
    EXPECT_EQ(matrix.sizeHint(), QSize(1152, 192));
    // Eight columns share a byte: 192 / 8 * 32 = 768.
    EXPECT_EQ(matrix.Bitmap().Data().size(), 768u);
}

TEST(DotMatrixViewSize, DotImagesFollowZoomAndResolution) {
    DotMatrixView matrix;
    matrix.SetColumnCount(192);
    matrix.SetRowCount(32);
    matrix.SetDotShape(dsCircle);
    matrix.SetBackGroundColor(0x123456);
    LedDotAppearance params(6, 6);
    SetBoardLook(params);
    params.SetZoom(30);
    matrix.SetDotAppearance(&params);
    // Attaching the appearance has replaced the colour set above.
    EXPECT_EQ(matrix.BackGroundColor(), clBlack);

    // The resolution depends on the platform, so the expected sizes are computed from it. Fixed
    // numbers are checked only at 96 dpi, where 6 mm at 30 % is 1.8 mm or 6.8 pixels, rounded to
    // 7.
    const int dpiX = matrix.logicalDpiX(), dpiY = matrix.logicalDpiY();
    EXPECT_EQ(matrix.PixelsPerInchX(), dpiX);
    EXPECT_EQ(matrix.PixelsPerInchY(), dpiY);
    const int pitchX = MmToPixels(6, 30, dpiX), pitchY = MmToPixels(6, 30, dpiY);
    if (dpiX == 96 && dpiY == 96) {
        EXPECT_EQ(pitchX, 7);
        EXPECT_EQ(MmToPixels(4.75, 30, 96), 5);
    }
    EXPECT_EQ(matrix.DotRasterX(), pitchX);
    EXPECT_EQ(matrix.DotRasterY(), pitchY);
    EXPECT_EQ(matrix.OnDotImage().size(), QSize(pitchX, pitchY));
    EXPECT_EQ(matrix.OffDotImage().size(), QSize(pitchX, pitchY));
    EXPECT_EQ(matrix.size(), QSize(192 * pitchX, 32 * pitchY));
    // The same images the shared picture code makes.
    const DotImages expected = MakeDotImages(params, dpiX, dpiY, clBlack);
    EXPECT_EQ(matrix.OnDotImage(), expected.On);
    EXPECT_EQ(matrix.OffDotImage(), expected.Off);

    // A zoom change reaches the view through the appearance's OnChange.
    params.SetZoom(100);
    EXPECT_EQ(matrix.OnDotImage().width(), MmToPixels(6, 100, dpiX));
    EXPECT_EQ(matrix.width(), 192 * MmToPixels(6, 100, dpiX));

    // Detaching leaves the appearance alone.
    matrix.SetDotAppearance(nullptr);
    // With the callback empty, later changes to the appearance no longer reach the view.
    EXPECT_FALSE(params.OnChange);
}

TEST(DotMatrixViewSize, AppearanceFreedBeforeTheView) {
    // Held by pointer so that the test can choose the order: the appearance dies at the end of the
    // inner block, the view only at reset().
    auto matrix = std::make_unique<DotMatrixView>();
    {
        LedDotAppearance params(6, 6);
        SetBoardLook(params);
        matrix->SetDotAppearance(&params);
        EXPECT_TRUE(params.OnChange);
    }
    // The view must have learned of the end of the appearance; otherwise it would keep a dangling
    // pointer and use it in the next paint.
    EXPECT_EQ(matrix->Look(), nullptr);
    EXPECT_GT(matrix->DotRasterX(), 0);
    matrix->grab(); // paints with what it has
    matrix.reset(); // and does not touch the freed appearance
}

TEST(DotMatrixViewPaint, PaintsExactlyTheSharedPicture) {
    DotMatrixView matrix;
    matrix.SetColumnCount(24);
    matrix.SetRowCount(8);
    LedDotAppearance params(6, 6);
    SetBoardLook(params);
    params.SetZoom(40);
    matrix.SetDotAppearance(&params);
    // A diagonal repeated three times, which puts lit and dark dots in every row.
    for (int i = 0; i < 24; ++i)
        matrix.SetDotAt(i, i % 8, true);
    // QImage compares unequal when the formats differ, so both pictures are brought to the same
    // one.
    const QImage painted = matrix.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected =
        RenderDotPicture(matrix.Bitmap(), params, matrix.logicalDpiX(), matrix.logicalDpiY());
    EXPECT_EQ(painted.size(), expected.size());
    EXPECT_TRUE(painted == expected.convertToFormat(QImage::Format_RGB32));
}

TEST_F(ViewFixture, OnlyDotsInsideTheRepaintRectangleAreDrawn) {
    QImage target(Matrix.size(), QImage::Format_RGB32);
    // render() paints into the image directly, without a shown window or the event loop.
    Matrix.render(&target);
    EXPECT_EQ(Matrix.DrawnDots, 12 * 6);
    // Pixels 7..18 x 13..13 touch columns 1..3 of row 2 (6 px rasters).
    Matrix.DrawnDots = 0;
    Matrix.render(&target, QPoint(), QRegion(7, 13, 12, 1));
    EXPECT_EQ(Matrix.DrawnDots, 3);
    // One lit dot repaints just itself.
    ASSERT_TRUE(ShowExposed(Matrix));
    Matrix.DrawnDots = 0;
    Matrix.SetDotAt(4, 4, true);
    // The requested repaint happens here.
    QApplication::processEvents();
    EXPECT_EQ(Matrix.DrawnDots, 1);
    const QImage painted = Matrix.grab().toImage();
    // Dot (4, 4) starts at pixel (24, 24), so pixel (26, 26) must equal pixel (2, 2) of the lit
    // dot image.
    EXPECT_EQ(painted.pixelColor(4 * 6 + 2, 4 * 6 + 2), Matrix.OnDotImage().pixelColor(2, 2));
}

TEST_F(ViewFixture, ADrawingIsRepaintedOnceWhenItEnds) {
    ASSERT_TRUE(ShowExposed(Matrix));
    Matrix.DrawnDots = 0;
    // The highest bit of a byte is its leftmost dot.
    const ByteBuffer lit{0x80};
    {
        // Brackets nest: the end of the inner one must not release the repaint, only the end of
        // the outer one.
        const DrawingBracket outer(Matrix);
        {
            const DrawingBracket inner(Matrix);
            Matrix.PutBits(lit, 0, 0, 1, 1);
        }
        Matrix.PutBits(lit, 8, 5, 1, 1);
        // Gives a repaint the chance to happen while the outer bracket is still open; without this
        // the zero count would prove nothing.
        QApplication::processEvents();
        EXPECT_EQ(Matrix.DrawnDots, 0) << "painted halfway through the drawing";
    }
    QApplication::processEvents();
    // Both blocks and what lies between them: columns 0..8 of rows 0..5.
    EXPECT_EQ(Matrix.DrawnDots, 9 * 6);
    EXPECT_TRUE(Matrix.Bitmap().GetDot(0, 0));
    EXPECT_TRUE(Matrix.Bitmap().GetDot(8, 5));
}

TEST_F(ViewFixture, MouseButtonsLightAndDarken) {
    // The ...At methods take dot coordinates, not pixels.
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 3, 2);
    EXPECT_TRUE(Matrix.Bitmap().GetDot(3, 2));
    EXPECT_TRUE(Matrix.Pressed());
    // Dragging with the button held lights the dots passed.
    Matrix.MouseMoveAt(Qt::LeftButton, 4, 2);
    Matrix.MouseMoveAt(Qt::LeftButton, 5, 3);
    Matrix.MouseUpAt(Qt::LeftButton, 5, 3);
    EXPECT_FALSE(Matrix.Pressed());
    EXPECT_EQ(Row(Matrix.Bitmap(), 2), "...##.......");
    EXPECT_EQ(Row(Matrix.Bitmap(), 3), ".....#......");
    // Moving without a button edits nothing.
    Matrix.MouseMoveAt(Qt::NoButton, 7, 2);
    EXPECT_FALSE(Matrix.Bitmap().GetDot(7, 2));

    // The right button darkens in the same way, both on the press and along the drag.
    Matrix.MouseDownAt(Qt::RightButton, Qt::NoModifier, 4, 2);
    Matrix.MouseMoveAt(Qt::RightButton, 3, 2);
    Matrix.MouseUpAt(Qt::RightButton, 3, 2);
    EXPECT_EQ(Row(Matrix.Bitmap(), 2), "............");

    // The dot is lit before the click, so a middle button that darkened would show.
    Matrix.MouseDownAt(Qt::MiddleButton, Qt::NoModifier, 5, 3);
    Matrix.MouseUpAt(Qt::MiddleButton, 5, 3);
    EXPECT_TRUE(Matrix.Bitmap().GetDot(5, 3));
    // Presses outside the grid are ignored.
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 12, 0);
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, -1, 0);
    EXPECT_FALSE(Matrix.Pressed());
}

TEST_F(ViewFixture, RealMouseEventsMapPixelsToDots) {
    Matrix.show();
    // At 6 pixels per dot, pixel (13, 7) lies in dot (2, 1) and pixel (19, 7) in dot (3, 1).
    SendMouse(Matrix, QEvent::MouseButtonPress, {13, 7}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(Matrix, QEvent::MouseMove, {19, 7}, Qt::NoButton, Qt::LeftButton);
    SendMouse(Matrix, QEvent::MouseButtonRelease, {19, 7}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Row(Matrix.Bitmap(), 1), "..##........");

    // Ctrl+left from pixel (40, 30) up-left to (7, 2): dots (6, 5) to (1, 0).
    SendMouse(Matrix, QEvent::MouseButtonPress, {40, 30}, Qt::LeftButton, Qt::LeftButton,
              Qt::ControlModifier);
    // The cross is shown only while the rubber band is pulled; the release brings the arrow back.
    EXPECT_EQ(Matrix.cursor().shape(), Qt::CrossCursor);
    SendMouse(Matrix, QEvent::MouseMove, {7, 2}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    SendMouse(Matrix, QEvent::MouseButtonRelease, {7, 2}, Qt::LeftButton, Qt::NoButton,
              Qt::ControlModifier);
    // The band was pulled up and left, yet the rectangle starts at its upper left dot. Columns
    // 1..6 and rows 0..5 make it 6 x 6.
    EXPECT_EQ(Matrix.Selection(), (DotRect{1, 0, 6, 6}));
    EXPECT_EQ(Matrix.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ViewFixture, ReadOnlyIgnoresEditsButSelectsAndMoves) {
    DrawPattern();
    Matrix.SetReadOnly(true);
    // The left press aims at a dark dot and the right press at a lit one, so either edit would
    // change these bytes.
    const ByteBuffer before = Matrix.Bitmap().Data();
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 8, 4);
    Matrix.MouseMoveAt(Qt::LeftButton, 9, 4);
    Matrix.MouseUpAt(Qt::LeftButton, 9, 4);
    Matrix.MouseDownAt(Qt::RightButton, Qt::NoModifier, 2, 1);
    Matrix.MouseUpAt(Qt::RightButton, 2, 1);
    EXPECT_EQ(Matrix.Bitmap().Data(), before);

    Select(2, 1, 4, 2);
    EXPECT_TRUE(Matrix.SelectionActive());
    // Read-only blocks dot edits, not moves: the pointer goes from (3, 1) to (8, 2), so the
    // selection shifts by 5 columns and 1 row from (2, 1) to (7, 2). The later press outside it
    // writes the dots there.
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 3, 1);
    Matrix.MouseMoveAt(Qt::LeftButton, 8, 2);
    Matrix.MouseUpAt(Qt::LeftButton, 8, 2);
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 0, 5); // drop
    EXPECT_EQ(Row(Matrix.Bitmap(), 1), "............");
    EXPECT_EQ(Row(Matrix.Bitmap(), 2), ".......#.#..");
    EXPECT_EQ(Row(Matrix.Bitmap(), 3), "........##..");
}

TEST_F(ViewFixture, RubberBandInBothDirections) {
    struct Case {
        int FromColumn, FromRow, ToColumn, ToRow;
        DotRect Expected;
    };
    // Both end dots count in either direction: columns 9 to 3 give X 3 and width 7. In the last
    // case the pointer is held at column 11 and row 0, which gives columns 6..11 and rows 0..2.
    const Case cases[] = {
        {2, 1, 5, 3, {2, 1, 4, 3}},   // down and right
        {9, 4, 3, 1, {3, 1, 7, 4}},   // up and left
        {9, 1, 3, 4, {3, 1, 7, 4}},   // down and left
        {4, 4, 4, 4, {4, 4, 1, 1}},   // a single dot
        {6, 2, 40, -9, {6, 0, 6, 3}}, // pointer beyond the grid: held at its edge
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(testing::Message()
                     << t.FromColumn << "," << t.FromRow << " to " << t.ToColumn << "," << t.ToRow);
        // Without a selection, as in the first round, this click lights (11, 5) instead, and
        // dropping an old one writes its dots back. The ClearRect below removes both traces.
        Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 11, 5); // ends any selection
        Matrix.MouseUpAt(Qt::LeftButton, 11, 5);
        Matrix.ClearRect(0, 0, 0, 0);
        DrawPattern();
        // Emptied only now, because ending the old selection has reported an empty rectangle.
        Selections.clear();
        Matrix.MouseDownAt(Qt::LeftButton, Qt::ControlModifier, t.FromColumn, t.FromRow);
        EXPECT_TRUE(Matrix.Selecting());
        EXPECT_TRUE(Matrix.SelectionActive());
        Matrix.MouseMoveAt(Qt::LeftButton, t.ToColumn, t.ToRow);
        // The selection is already up to date during the move, before the release.
        EXPECT_EQ(Matrix.Selection(), t.Expected);
        Matrix.MouseUpAt(Qt::LeftButton, t.ToColumn, t.ToRow);
        EXPECT_FALSE(Matrix.Selecting());
        ASSERT_FALSE(Selections.empty());
        EXPECT_EQ(Selections.back(), t.Expected);
        // The lifted dots are the bitmap's dots under the selection.
        const DotBitmap& lifted = Matrix.SelectionBitmap();
        ASSERT_EQ(lifted.ColumnCount(), t.Expected.Width);
        ASSERT_EQ(lifted.RowCount(), t.Expected.Height);
        for (int r = 0; r < lifted.RowCount(); ++r)
            for (int c = 0; c < lifted.ColumnCount(); ++c)
                EXPECT_EQ(lifted.GetDot(c, r),
                          Matrix.Bitmap().GetDot(t.Expected.X + c, t.Expected.Y + r));
    }
}

TEST_F(ViewFixture, SelectionShowsAsNegative) {
    // Destroyed before the fixture's view, which relies on the view letting go of a dying
    // appearance.
    LedDotAppearance params(6, 6);
    SetBoardLook(params);
    params.SetZoom(30);
    Matrix.SetDotAppearance(&params);
    DrawPattern();
    Select(2, 1, 4, 2);
    const QImage painted = Matrix.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int rx = Matrix.DotRasterX(), ry = Matrix.DotRasterY();
    const QImage on = Matrix.OnDotImage(), off = Matrix.OffDotImage();
    QImage negativeOn = on;
    negativeOn.invertPixels();
    // The selection covers columns 2..4 of rows 1..2. Dot (5, 1) is the first one to its right and
    // must look normal.
    EXPECT_EQ(painted.copy(2 * rx, 1 * ry, rx, ry), negativeOn); // lit, selected
    EXPECT_EQ(painted.copy(5 * rx, 1 * ry, rx, ry), off);        // dark, outside
    EXPECT_EQ(painted.copy(4 * rx, 2 * ry, rx, ry), negativeOn);
}

TEST_F(ViewFixture, DragAndDropMovesTheSelectedDots) {
    DrawPattern();
    Matrix.SetDotAt(7, 3, true); // will be covered by the drop
    Select(2, 1, 4, 2);
    // The press takes hold one column and one row inside the selection, and that offset is kept:
    // with the pointer at (8, 4) the upper left dot is at (7, 3).
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 3, 2);
    EXPECT_TRUE(Matrix.Dragging());
    // The dots leave the bitmap on the press, before any move.
    EXPECT_EQ(Row(Matrix.Bitmap(), 1), "............"); // lifted off
    Matrix.MouseMoveAt(Qt::LeftButton, 5, 3);
    Matrix.MouseMoveAt(Qt::LeftButton, 8, 4);
    EXPECT_EQ(Matrix.Selection(), (DotRect{7, 3, 3, 2}));
    Matrix.MouseUpAt(Qt::LeftButton, 8, 4);
    EXPECT_FALSE(Matrix.Dragging());
    // Releasing the button ends the drag but not the selection, which can be moved again until a
    // press outside it drops it.
    EXPECT_TRUE(Matrix.SelectionActive());

    Selections.clear();
    // Any press outside the selection only drops it. It is used up by that, so it neither edits a
    // dot nor counts as pressed.
    Matrix.MouseDownAt(Qt::RightButton, Qt::NoModifier, 0, 0); // outside: drop
    EXPECT_FALSE(Matrix.SelectionActive());
    EXPECT_FALSE(Matrix.Pressed());
    EXPECT_EQ(Selections, (std::vector<DotRect>{{0, 0, 0, 0}}));
    EXPECT_FALSE(Matrix.Bitmap().GetDot(0, 0)); // the drop press edits nothing
    EXPECT_EQ(Row(Matrix.Bitmap(), 2), "............");
    EXPECT_EQ(Row(Matrix.Bitmap(), 3), ".......#.#..");
    EXPECT_EQ(Row(Matrix.Bitmap(), 4), "........##..");
}

TEST_F(ViewFixture, DropHalfOutsideWritesOnlyTheInsidePart) {
    DrawPattern();
    Select(2, 1, 4, 2);
    // Grab the selection by its left column and pull it to the right edge.
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 2, 1);
    Matrix.MouseMoveAt(Qt::LeftButton, 10, 1);
    Matrix.MouseMoveAt(Qt::LeftButton, 25, 1); // held at the edge
    // The pointer is held at column 11, but the selection keeps its full width and covers columns
    // 11..13, two of them outside the grid.
    EXPECT_EQ(Matrix.Selection(), (DotRect{11, 1, 3, 2}));
    Matrix.MouseUpAt(Qt::LeftButton, 30, 1);
    EXPECT_FALSE(Matrix.Dragging());
    Selections.clear();
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 0, 5);
    EXPECT_EQ(Selections, (std::vector<DotRect>{{0, 0, 0, 0}}));
    for (int r = 0; r < 6; ++r) {
        // Only the left column of the pattern lands inside: lit in its first row, dark in its
        // second. Dots beyond the edge must not wrap round into other rows.
        const std::string expected = r == 1 ? "...........#" : "............";
        EXPECT_EQ(Row(Matrix.Bitmap(), r), expected) << "row " << r;
    }
}

TEST_F(ViewFixture, MovingAgainKeepsTheDotsItCovered) {
    DrawPattern();
    Matrix.SetDotAt(9, 4, true);
    Select(2, 1, 4, 2);
    // The first move puts the selection at (8, 3), over columns 8..10 of rows 3 and 4, but a press
    // inside it follows, not a drop.
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 2, 1);
    Matrix.MouseMoveAt(Qt::LeftButton, 8, 3); // covers (9, 4)
    Matrix.MouseUpAt(Qt::LeftButton, 8, 3);
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 8, 3);
    Matrix.MouseMoveAt(Qt::LeftButton, 0, 3);
    Matrix.MouseUpAt(Qt::LeftButton, 0, 3);
    // The dot under the selection's first resting place has to survive the second move.
    EXPECT_TRUE(Matrix.Bitmap().GetDot(9, 4));
    // A new rubber band first puts the moved dots down.
    Select(10, 0, 11, 0);
    EXPECT_EQ(Row(Matrix.Bitmap(), 3), "#.#.........");
    // Dot (9, 4) is the covered one. Dot (10, 4) is dark although the pattern lay lit over it for
    // a while, so the resting place left no copy behind.
    EXPECT_EQ(Row(Matrix.Bitmap(), 4), ".##......#..");
}

TEST_F(ViewFixture, InversFlipsClicksAndClearRect) {
    DrawPattern();
    const ByteBuffer before = Matrix.Bitmap().Data();
    Matrix.SetInvers(true);
    // The bitmap stores a column of 6 bytes for each band of eight dots, highest bit leftmost. Dot
    // (9, 4) is therefore bit 6 of byte 1 * 6 + 4 = 10.
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 12; ++c)
            EXPECT_NE(Matrix.Bitmap().GetDot(c, r), (before[(c / 8) * 6 + r] >> (7 - c % 8)) & 1);
    // A left click stores a dark dot.
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 0, 0);
    Matrix.MouseUpAt(Qt::LeftButton, 0, 0);
    EXPECT_FALSE(Matrix.Bitmap().GetDot(0, 0));
    // ClearRect lights its rectangle.
    Matrix.ClearRect(0, 0, 3, 2);
    EXPECT_EQ(Row(Matrix.Bitmap(), 0).substr(0, 3), "###");
    EXPECT_EQ(Row(Matrix.Bitmap(), 1).substr(0, 3), "###");
    Matrix.SetInvers(true); // unchanged: nothing flips
    EXPECT_TRUE(Matrix.Bitmap().GetDot(0, 0));
    Matrix.SetInvers(false);
    // Switching Invers off flips the stored dots once more, so the dot lit by ClearRect turns
    // dark.
    EXPECT_FALSE(Matrix.Bitmap().GetDot(0, 0));
}

TEST_F(ViewFixture, SurfaceRectangleRules) {
    Matrix.SetInvers(true); // every dot lit
    Matrix.SetInvers(false);
    // Switching Invers off has made the dots dark again, so it is this inversion of the whole
    // surface that lights them. It also leaves Invers off, so the ClearRect calls below darken.
    Matrix.InvertRect(0, 0, 0, 0);
    Matrix.ClearRect(12, 0, 0, 0); // X = ColumnCount: nothing
    Matrix.ClearRect(0, 6, 0, 0);
    // Dark data at the first column outside: a dot written by mistake would show in the lit rows.
    Matrix.PutBits(ByteBuffer(2, 0), 12, 0, 1, 1);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(Row(Matrix.Bitmap(), r), "############");
    // Zero sizes reach to the edges, here columns 10..11 of rows 4..5.
    Matrix.ClearRect(10, 4, 0, 0);
    EXPECT_EQ(Row(Matrix.Bitmap(), 5), "##########..");
    Matrix.ClearRect(0, 0, 0, 0);
    for (int r = 0; r < 6; ++r)
        EXPECT_EQ(Row(Matrix.Bitmap(), r), "............");
    ByteBuffer all;
    // From the last dot, zero sizes leave a block of that one dot.
    Matrix.PutBits(ByteBuffer{0xFF, 0xFF}, 11, 5, 0, 0);
    Matrix.GetBits(all, 0, 0, 0, 0);
    EXPECT_EQ(all, Matrix.Bitmap().Data());
    EXPECT_TRUE(Matrix.Bitmap().GetDot(11, 5));
}

TEST_F(ViewFixture, SelectionEndsWithAnEmptyRectangle) {
    Select(1, 1, 3, 3);
    ASSERT_FALSE(Selections.empty());
    EXPECT_EQ(Selections.back(), (DotRect{1, 1, 3, 3}));
    Selections.clear();
    // Reports the current selection again without changing it.
    Matrix.DoSelect();
    EXPECT_EQ(Selections, (std::vector<DotRect>{{1, 1, 3, 3}}));
    Selections.clear();
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 10, 5);
    EXPECT_EQ(Selections, (std::vector<DotRect>{{0, 0, 0, 0}}));
    Selections.clear();
    // With no selection left, the report is the empty rectangle, the same one that the end of a
    // selection sends.
    Matrix.DoSelect();
    EXPECT_EQ(Selections, (std::vector<DotRect>{{0, 0, 0, 0}}));
}

TEST_F(ViewFixture, CursorOverTheSelection) {
    Matrix.OverSelectedCursor = Qt::SizeAllCursor;
    Select(1, 1, 3, 3);
    // A move without a button picks the cursor by what lies under the pointer: (2, 2) is inside
    // the selection, (8, 2) is not.
    Matrix.MouseMoveAt(Qt::NoButton, 2, 2);
    EXPECT_EQ(Matrix.cursor().shape(), Qt::SizeAllCursor);
    Matrix.MouseMoveAt(Qt::NoButton, 8, 2);
    EXPECT_EQ(Matrix.cursor().shape(), Qt::ArrowCursor);

    Matrix.DragSelectedCursor = Qt::ClosedHandCursor;
    Matrix.MouseDownAt(Qt::LeftButton, Qt::NoModifier, 2, 2);
    // A drag sets the cursor for the whole application, not just the widget. The pointer must be
    // checked first because the next line reads through it.
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    Matrix.MouseUpAt(Qt::LeftButton, 2, 2);
    // The release has to take the override off again, or the drag cursor would stay on every
    // window of the application.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
