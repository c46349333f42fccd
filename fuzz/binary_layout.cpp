// Binary layout loader: any bytes give a layout or a clear error; what was
// loaded can be written as text and exported (without its file lists, which
// would name files on this machine).
#include "BinaryLayoutFile.h"
#include "BoardImageExport.h"
#include "Layout.h"
#include "Utils.h"

#include <cstdint>
#include <sstream>

using namespace ledboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Layout config;
    try {
        LoadBinaryLayout(config, data, size);
    } catch (const BoardError&) {
    }
    for (int i = 0; i < config.Regions.Count(); ++i)
        (void)config.Regions.Objects(i)->AsText();
    config.BitmapFiles.clear();
    config.FontFiles.clear();
    std::ostringstream image;
    try {
        SaveBoardImage(config, image);
    } catch (const BoardError&) {
    }
    return 0;
}
