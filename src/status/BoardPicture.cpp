#include "BoardPicture.h"

#include "DotAppearance.h"
#include "DotBitmap.h"
#include "DotPicture.h"

#include <QBuffer>
#include <QImage>

namespace ledboard {

namespace {
// Qt's PNG quality 80 is zlib's level 1: at zoom 100 about 40 % less time
// than the default level, for pictures about twice as large (220 KB).
constexpr int PngQuality = 80;
} // namespace

QByteArray BoardPng(const DotFrame& frame, int zoomPercent) {
    DotBitmap bitmap(StatusBoardColumns, StatusBoardRows);
    bitmap.PutBits(frame.data(), frame.size(), 0, 0, StatusBoardColumns, StatusBoardRows);
    LedDotAppearance look(6.0, 6.0);
    ApplyBoardDotLook(look);
    look.SetZoom(zoomPercent);
    const QImage picture = RenderDotPicture(bitmap, look, PictureDpi, PictureDpi, clBlack);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG", PngQuality);
    return png;
}

} // namespace ledboard
