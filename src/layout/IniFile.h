#pragma once
// INI files as the Windows profile functions see them, kept byte for byte:
// raw 8-bit names and values, CR LF or LF lines, section and key names
// matched without regard to ASCII case (a UTF-8 spelling of a Windows-1250
// section name matches too), values in file order, duplicate keys kept.
// Writes replace only the key or section they touch; every other byte of the
// file (comments, unknown sections, line ends) stays as it was.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ledboard {

class IniFile {
public:
    // Reads the file when it exists; a missing file is an empty INI file.
    explicit IniFile(std::string fileName);
    // An INI file held in memory only (Save writes nothing).
    static IniFile FromBytes(const std::string& bytes);

    const std::string& FileName() const { return FFileName; }

    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    // The first value of the key; `def` when the section or key is missing.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Integer as StrToIntDef reads it; `def` when missing or not a number.
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    // True for any non-zero integer; `def` when missing or not a number.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // All name=value lines of a section in file order (duplicates kept).
    std::vector<std::pair<std::string, std::string>>
    ReadSectionValues(const std::string& section) const;
    std::vector<std::string> ReadSections() const;

    // Writes go to the file at once (as the Windows profile functions do).
    // They throw BoardError when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value); // 1 or 0
    void EraseSection(const std::string& section);
    // Replaces the keys of a section in place with `values` (in this order),
    // or appends the section when it is missing. Comments before the first
    // and after the last key of the section stay.
    void ReplaceSection(const std::string& section,
                        const std::vector<std::pair<std::string, std::string>>& values);

    // Between BeginUpdate and the matching EndUpdate writes only change the
    // text; EndUpdate writes the file once (and throws like a write).
    void BeginUpdate();
    void EndUpdate();

    // The whole file as it would be written now.
    std::string Bytes() const;

    // How names compare: ASCII case folded, and a name written in UTF-8
    // taken as its Windows-1250 spelling.
    static std::string FoldName(const std::string& name);

private:
    struct IniLine {
        std::string Text; // without its line end
        std::string End;  // "\r\n", "\n" or "" (last line without one)
    };
    enum class LineKind { Other, Section, Key, Comment };
    struct Parsed {
        LineKind Kind = LineKind::Other;
        std::string Name;         // section or key name, trimmed
        std::size_t ValuePos = 0; // key line: where the value starts
    };

    IniFile() = default;
    void Parse(const std::string& bytes);
    Parsed ParseLine(std::size_t index) const;
    // Line ranges [header, end) of every section whose name matches.
    std::vector<std::pair<std::size_t, std::size_t>> FindSections(const std::string& section) const;
    // The lines of a section's body that hold its keys: [first, last), empty when none.
    std::pair<std::size_t, std::size_t> KeyBlock(std::size_t header, std::size_t end) const;
    void InsertLines(std::size_t at, const std::vector<std::string>& texts);
    void AppendSection(const std::string& section, const std::vector<std::string>& keyLines);
    void Changed();
    void Save() const;

    std::string FFileName;
    std::vector<IniLine> FLines;
    std::string FLineEnd = "\r\n"; // the file's own line end, used for new lines
    int FUpdateDepth = 0;
    bool FPendingWrite = false;
};

} // namespace ledboard
