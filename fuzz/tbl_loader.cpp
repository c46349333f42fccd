// .TBL loader: any bytes give a table or a clear error; every indexed entry
// and bitmap can then be read, and its name and parameters parsed.
#include "BitmapTable.h"
#include "BoardImageExport.h"
#include "Utils.h"

#include <cstdint>
#include <cstdlib>

using namespace ledboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BitmapTable table;
    try {
        table.LoadFromBytes(data, size);
    } catch (const BoardError&) {
        return 0;
    }
    if (table.IndexCount() > table.Count())
        std::abort();
    TableBitmap bitmap;
    for (int i = 0; i < table.IndexCount(); ++i) {
        const BitmapTableEntry entry = table.GetEntry(i);
        table.GetBitmap(i, bitmap);
        if (bitmap.size() != static_cast<std::size_t>(table.BitmapSize()))
            std::abort();
        try {
            ParsePictureNumber(entry.Name);
        } catch (const ConvertError&) {
        }
        ParseDisplayCode(entry.Params);
        ParseDisplayTime(entry.Params);
    }
    try {
        table.GetEntry(table.IndexCount());
        std::abort();
    } catch (const ListIndexError&) {
    }
    return 0;
}
