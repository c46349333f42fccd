// .TBL loader: any bytes give a table or a clear error; every indexed entry
// and bitmap can then be read, and its name and parameters parsed.
#include "MDBoardImage.h"
#include "TabloBitmaps.h"
#include "Utils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TTabloBitmaps table;
    try {
        table.LoadFromBytes(data, size);
    } catch (const EBoardError&) {
        return 0;
    }
    if (table.IndexCount() > table.Count())
        std::abort();
    TTabloBitmap bitmap;
    for (int i = 0; i < table.IndexCount(); ++i) {
        const TTabloBitmapEntry entry = table.GetEntry(i);
        table.GetBitmap(i, bitmap);
        if (bitmap.size() != static_cast<std::size_t>(table.BitmapSize()))
            std::abort();
        try {
            ParsePictureNumber(entry.Name);
        } catch (const EConvertError&) {
        }
        ParseDisplayCode(entry.Params);
        ParseDisplayTime(entry.Params);
    }
    try {
        table.GetEntry(table.IndexCount());
        std::abort();
    } catch (const EListIndexError&) {
    }
    return 0;
}
