#include "BoardPicture.h"

#include "DotAppearance.h"
#include "DotBitmap.h"
#include "DotPicture.h"

#include <QBuffer>
#include <QImage>

namespace ledboard {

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
    picture.save(&buffer, "PNG");
    return png;
}

} // namespace ledboard
