// INI reader: any bytes are an INI file that reads, keeps its bytes, and
// takes writes that read back as written.
#include "IniFile.h"
#include "Utils.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ledboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::FromBytes(bytes);
    if (ini.Bytes() != bytes)
        std::abort(); // reading alone changes nothing

    const auto sections = ini.ReadSections();
    for (const auto& section : sections)
        for (const auto& [key, value] : ini.ReadSectionValues(section))
            (void)ini.ReadInteger(section, key, 0);

    // Write into the first section (when its name can be written) and read back.
    const std::string section = sections.empty() ? "S" : sections.front();
    const std::string value = bytes.substr(0, 16);
    try {
        ini.WriteString(section, "FuzzKey", value);
    } catch (const BoardError&) {
        return 0; // a section name that cannot be written back
    }
    std::string expected = value;
    for (char& c : expected)
        if (c == '\r' || c == '\n')
            c = ' ';
    if (ini.ReadString(section, "fuzzkey", "?") != expected)
        std::abort();
    ini.ReplaceSection(section, {{"a", "1"}, {"b", value.substr(0, 3)}});
    if (ini.ReadString(section, "A", "") != "1")
        std::abort();
    ini.EraseSection(section);
    if (ini.SectionExists(section))
        std::abort();
    return 0;
}
