/*
 * Keeps an INI file as a list of lines, each with its text and its own line end, so that joining
 * the lines gives back the exact bytes. Parse splits the bytes once; after that, lookups classify
 * the lines afresh through ParseLine, and FindSections turns them into line ranges, so no index
 * has to follow an edit. Writes change the line list in place and then call Changed, which saves
 * at once or, inside BeginUpdate and EndUpdate, marks the save as pending. Names are compared
 * through FoldName, while the lines themselves keep their spelling.
 */
#include "IniFile.h"

#include "Utils.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace ledboard {

namespace {

namespace fs = std::filesystem;

// Unicode code point of each Windows-1250 byte $80..$FF (0 = unused).
constexpr std::array<uint16_t, 128> Cp1250ToUnicode = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Code points below $80 map to themselves. Others are searched in the table, where index i stands
// for byte $80 + i, so U+20AC at index 0 gives $80. When nothing matches, `out` is left untouched.
bool UnicodeToCp1250(uint32_t cp, char& out) {
    if (cp < 0x80) {
        out = static_cast<char>(cp);
        return true;
    }
    for (std::size_t i = 0; i < Cp1250ToUnicode.size(); ++i) {
        if (Cp1250ToUnicode[i] != 0 && Cp1250ToUnicode[i] == cp) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

// The Windows-1250 spelling of a UTF-8 text; false when the text is not
// well-formed UTF-8 or names a character that Windows-1250 lacks.
bool Utf8ToCp1250(const std::string& text, std::string& out) {
    out.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        uint32_t cp;
        std::size_t length;
        if (b0 < 0x80) {
            cp = b0;
            // $80 to $C1 cannot start a character: they are continuation bytes or the lead bytes
            // of overlong two-byte forms. They fall through to the final else and reject the text.
            length = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            cp = b0 & 0x1F;
            length = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            cp = b0 & 0x0F;
            length = 3;
        } else {
            return false; // four-byte forms have no Windows-1250 character anyway
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(text[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: $C5 $82 starts as 5 and becomes 5 * 64 + 2 =
            // $142.
            cp = (cp << 6) | (b & 0x3F);
        }
        // Three-byte forms below $800 are overlong and $D800 to $DFFF are surrogates; neither is
        // well-formed UTF-8. The lead byte alone does not show this, so it is checked on the
        // finished value.
        if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            return false;
        char c;
        if (!UnicodeToCp1250(cp, c))
            return false;
        out.push_back(c);
        i += length;
    }
    return true;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(std::string_view text) {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsSpace(text[first]))
        ++first;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

// A value as the profile functions return it: blanks trimmed, one pair of
// enclosing quotes removed.
std::string ValueOf(std::string_view rest) {
    std::string value = Trim(rest);
    // The size test keeps a lone quote character from counting as both ends of a pair. Only one
    // layer goes and blanks inside the quotes stay: "' a '" in double quotes reads as ' a ' with
    // its single quotes.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// How a value is written so that it reads back unchanged: quoted when its
// own blanks or quotes would otherwise be taken away. Line breaks cannot be
// kept in a line; they become blanks.
std::string EncodeValue(const std::string& value) {
    std::string text = value;
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    // Runs the reader on the text to see whether it would survive. A value with a leading blank
    // comes back shorter and is quoted; a value that is itself in quotes gets a second pair, of
    // which ValueOf removes only the outer one.
    if (ValueOf(text) != text)
        return '"' + text + '"';
    return text;
}

// Refuses characters that would end a name early when the line is read again: a line break in
// either kind, the first '=' in a key, the first ']' in a section. Callers check before they touch
// any line, so a refused name leaves the file as it was.
void CheckName(const std::string& name, bool isKey) {
    if (name.find_first_of("\r\n") != std::string::npos ||
        (isKey && name.find('=') != std::string::npos) ||
        (!isKey && name.find(']') != std::string::npos))
        throw BoardError("INI file: the name '" + name + "' cannot be written as a " +
                         (isKey ? "key" : "section"));
}

// Some editors put this mark before the first line. ParseLine skips it there, since otherwise a
// first line "[A]" would not begin with '[' and the section would not be found.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

void WriteWhole(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw BoardError("Cannot write the file " + path.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so a full disk may show up only here. The stream is
    // therefore tested after the close; the destructor would drop the error silently.
    out.close();
    if (!out)
        throw BoardError("Cannot write the file " + path.string());
}

} // namespace

std::string IniFile::FoldName(const std::string& name) {
    std::string folded;
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Text that is not valid UTF-8 is taken to be in the 8-bit spelling already. A failed
    // conversion can leave a partial result in `folded`, which the assignment overwrites.
    if (ascii || !Utf8ToCp1250(name, folded))
        folded = name;
    // Only A to Z are folded, so names that differ in the case of an accented letter stay
    // different.
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

IniFile::IniFile(std::string fileName) : FFileName(std::move(fileName)) {
    std::error_code error;
    if (!fs::exists(FFileName, error))
        return;
    // Binary mode keeps CR LF pairs intact on Windows, where text mode would turn them into LF and
    // Parse could not record the real line ends.
    std::ifstream in(FFileName, std::ios::binary);
    if (!in)
        throw BoardError("Cannot read the file " + FFileName);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a real read error counts. An empty file sets the fail bit of `bytes`, not of `in`, and
    // so gives an INI file without lines.
    if (in.bad())
        throw BoardError("Cannot read the file " + FFileName);
    Parse(bytes.str());
}

// The file name stays empty, which is what makes Save return without writing.
IniFile IniFile::FromBytes(const std::string& bytes) {
    IniFile ini;
    ini.Parse(bytes);
    return ini;
}

// Splits at LF and takes a CR directly before it as part of the line end; any other CR stays in
// the text. "a=1\r\nb" gives "a=1" with "\r\n" and "b" with an empty end. Only the last line can
// have an empty end, and a final line break adds no extra empty line.
void IniFile::Parse(const std::string& bytes) {
    FLines.clear();
    bool lineEndSeen = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto lf = bytes.find('\n', start);
        IniLine line;
        if (lf == std::string::npos) {
            line.Text = bytes.substr(start);
            start = bytes.size();
        } else {
            std::size_t end = lf;
            line.End = "\n";
            if (end > start && bytes[end - 1] == '\r') {
                --end;
                line.End = "\r\n";
            }
            line.Text = bytes.substr(start, end - start);
            start = lf + 1;
            // The first line break found sets the style for new lines. A file with mixed ends
            // keeps them, and one without any break keeps the default CR LF.
            if (!lineEndSeen) {
                FLineEnd = line.End;
                lineEndSeen = true;
            }
        }
        FLines.push_back(std::move(line));
    }
}

// Classifies one line by its first character that is not a blank. The tests for '[' and ';' come
// before the search for '=', so ";x=1" is a comment and "[a=b]" a section. A line that is blank or
// has no '=' stays Other.
IniFile::Parsed IniFile::ParseLine(std::size_t index) const {
    std::string_view text = FLines[index].Text;
    if (index == 0 && text.starts_with(Utf8Bom))
        text.remove_prefix(Utf8Bom.size());
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    Parsed parsed;
    if (i == text.size())
        return parsed;
    if (text[i] == '[') {
        const auto close = text.find(']', i + 1);
        // A header without ']' takes the rest of the line as its name.
        const auto end = close == std::string_view::npos ? text.size() : close;
        parsed.Kind = LineKind::Section;
        parsed.Name = Trim(text.substr(i + 1, end - i - 1));
        return parsed;
    }
    if (text[i] == ';') {
        parsed.Kind = LineKind::Comment;
        return parsed;
    }
    const auto eq = text.find('=', i);
    if (eq == std::string_view::npos)
        return parsed;
    parsed.Kind = LineKind::Key;
    parsed.Name = Trim(text.substr(i, eq - i));
    // The position counts from the start of the stored text, including a skipped byte order mark,
    // because callers index FLines directly. With a 3-byte mark before "a=1", '=' is at 1 in the
    // view and the value at 1 + 1 + 3 = 5.
    parsed.ValuePos = eq + 1 + (FLines[index].Text.size() - text.size());
    return parsed;
}

// A section runs from its header to the next header of any name, or to the end of the file. With
// the lines [A], x=1, [B], [a], a search for A finds {0, 2} and {3, 4}. The ranges are line
// numbers and hold only until lines are inserted or removed before them.
std::vector<std::pair<std::size_t, std::size_t>>
IniFile::FindSections(const std::string& section) const {
    const std::string wanted = FoldName(section);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    bool inside = false;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const Parsed parsed = ParseLine(i);
        if (parsed.Kind != LineKind::Section)
            continue;
        if (inside)
            found.back().second = i;
        inside = FoldName(parsed.Name) == wanted;
        if (inside)
            found.emplace_back(i, FLines.size());
    }
    return found;
}

// Narrows a section to the span from its first to its last line that is neither blank nor a
// comment; lines without '=' count as content too. With the header at 4, keys at 5 to 7, a blank
// at 8, a comment at 9 and end 10, the result is {5, 8}. Without content it is the empty range
// right below the header, which is where new keys then go.
std::pair<std::size_t, std::size_t> IniFile::KeyBlock(std::size_t header, std::size_t end) const {
    std::size_t first = end;
    std::size_t last = end;
    for (std::size_t i = header + 1; i < end; ++i) {
        const Parsed parsed = ParseLine(i);
        const bool blank = parsed.Kind == LineKind::Other && Trim(FLines[i].Text).empty();
        if (parsed.Kind == LineKind::Comment || blank)
            continue;
        if (first == end)
            first = i;
        last = i + 1;
    }
    if (first == end)
        return {header + 1, header + 1};
    return {first, last};
}

bool IniFile::SectionExists(const std::string& section) const {
    return !FindSections(section).empty();
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const {
    const std::string wanted = FoldName(key);
    for (const auto& [name, value] : ReadSectionValues(section))
        if (FoldName(name) == wanted)
            return true;
    return false;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& def) const {
    const std::string wanted = FoldName(key);
    for (const auto& [name, value] : ReadSectionValues(section))
        if (FoldName(name) == wanted)
            return value;
    return def;
}

int32_t IniFile::ReadInteger(const std::string& section, const std::string& key,
                             int32_t def) const {
    return StrToIntDef(ReadString(section, key, ""), def);
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

// Sections that share a name are read as one, in file order. The first match that ReadString and
// ValueExists find is therefore the same key that WriteString updates.
std::vector<std::pair<std::string, std::string>>
IniFile::ReadSectionValues(const std::string& section) const {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [header, end] : FindSections(section)) {
        for (std::size_t i = header + 1; i < end; ++i) {
            const Parsed parsed = ParseLine(i);
            if (parsed.Kind == LineKind::Key)
                values.emplace_back(
                    parsed.Name, ValueOf(std::string_view(FLines[i].Text).substr(parsed.ValuePos)));
        }
    }
    return values;
}

// Each name appears once, in the spelling of its first header; later headers that fold to the same
// name are skipped.
std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> names;
    std::vector<std::string> folded;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const Parsed parsed = ParseLine(i);
        if (parsed.Kind != LineKind::Section)
            continue;
        std::string key = FoldName(parsed.Name);
        if (std::find(folded.begin(), folded.end(), key) != folded.end())
            continue;
        folded.push_back(std::move(key));
        names.push_back(parsed.Name);
    }
    return names;
}

void IniFile::InsertLines(std::size_t at, const std::vector<std::string>& texts) {
    if (texts.empty())
        return;
    std::vector<IniLine> lines;
    for (const auto& text : texts)
        lines.push_back({text, FLineEnd});
    // An empty end occurs only on the last line, so this is an insertion at the end of the file.
    // Without the added line end the new text would run into the old line: "x=1" and "y=2" would
    // become "x=1y=2".
    if (at > 0 && FLines[at - 1].End.empty()) {
        // Inserted after a last line that had no line end: it gets one, and
        // the file still ends without one.
        FLines[at - 1].End = FLineEnd;
        lines.back().End.clear();
    }
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin(), lines.end());
}

void IniFile::AppendSection(const std::string& section, const std::vector<std::string>& keyLines) {
    std::vector<std::string> texts;
    if (!FLines.empty() && !Trim(FLines.back().Text).empty())
        texts.emplace_back(); // a blank line between sections
    texts.push_back("[" + section + "]");
    texts.insert(texts.end(), keyLines.begin(), keyLines.end());
    // The old last line must be ended before anything follows it. Unlike InsertLines, the new last
    // line keeps its line end here.
    if (!FLines.empty() && FLines.back().End.empty())
        FLines.back().End = FLineEnd;
    for (const auto& text : texts)
        FLines.push_back({text, FLineEnd});
}

// Updates the first matching key in any section of that name. If there is none, the key goes after
// the last content line of the first such section, before its trailing comments and blanks, or
// into a new section at the end of the file.
void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
    CheckName(section, false);
    CheckName(key, true);
    const std::string encoded = EncodeValue(value);
    const std::string wanted = FoldName(key);
    const auto sections = FindSections(section);
    for (const auto& [header, end] : sections) {
        for (std::size_t i = header + 1; i < end; ++i) {
            const Parsed parsed = ParseLine(i);
            if (parsed.Kind != LineKind::Key || FoldName(parsed.Name) != wanted)
                continue;
            // Keep the key as spelled and the blanks after '='.
            std::string& text = FLines[i].Text;
            std::size_t valueStart = parsed.ValuePos;
            while (valueStart < text.size() && IsSpace(text[valueStart]))
                ++valueStart;
            // In "Speed = 5" the value position is 7 and the blank moves it to 8, so writing 7
            // gives "Speed = 7". Everything after that point is replaced. If the line comes out
            // the same, nothing is saved.
            const std::string updated = text.substr(0, valueStart) + encoded;
            if (updated != text) {
                text = updated;
                Changed();
            }
            return;
        }
    }
    const std::string line = key + "=" + encoded;
    if (sections.empty()) {
        AppendSection(section, {line});
    } else {
        const auto [header, end] = sections.front();
        InsertLines(KeyBlock(header, end).second, {line});
    }
    Changed();
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// Removes every section of that name, since a remaining duplicate would show up in the next read.
// Each one loses its header and everything down to its last content line, including comments
// between the keys.
void IniFile::EraseSection(const std::string& section) {
    auto sections = FindSections(section);
    if (sections.empty())
        return;
    // From the last one, so that earlier line numbers stay valid. Comments and
    // blank lines after the last key most likely belong to what follows.
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
        const auto [header, end] = *it;
        const std::size_t stop = KeyBlock(header, end).second;
        FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(header),
                     FLines.begin() + static_cast<std::ptrdiff_t>(stop));
    }
    Changed();
}

void IniFile::ReplaceSection(const std::string& section,
                             const std::vector<std::pair<std::string, std::string>>& values) {
    CheckName(section, false);
    std::vector<std::string> keyLines;
    for (const auto& [key, value] : values) {
        CheckName(key, true);
        keyLines.push_back(key + "=" + EncodeValue(value));
    }
    // The old bytes are kept for comparison at the end, so replacing a section with what it
    // already holds does not rewrite the file.
    const std::string before = Bytes();
    auto sections = FindSections(section);
    if (sections.empty()) {
        AppendSection(section, keyLines);
    } else {
        // Duplicates are removed from the last to the second, so the line numbers still to be used
        // stay valid. The first section lies before all of them and receives the new keys.
        for (std::size_t s = sections.size() - 1; s > 0; --s) {
            const auto [header, end] = sections[s];
            FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(header),
                         FLines.begin() +
                             static_cast<std::ptrdiff_t>(KeyBlock(header, end).second));
        }
        const auto [header, end] = sections.front();
        const auto [first, last] = KeyBlock(header, end);
        // The last key line's own end is kept, so a file without a final
        // line end stays that way.
        const std::string lastEnd = last > first ? FLines[last - 1].End : std::string();
        FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(first),
                     FLines.begin() + static_cast<std::ptrdiff_t>(last));
        InsertLines(first, keyLines);
        if (last > first && !keyLines.empty())
            FLines[first + keyLines.size() - 1].End = lastEnd;
    }
    if (Bytes() != before)
        Changed();
}

void IniFile::BeginUpdate() {
    ++FUpdateDepth;
}

// Calls may be nested, and only the outermost one saves, and only if a write changed something. A
// call without a matching BeginUpdate does nothing. The pending mark is cleared before Save, so it
// is gone even when Save throws; the changed lines stay in memory and go out with the next save.
void IniFile::EndUpdate() {
    if (FUpdateDepth == 0)
        return;
    if (--FUpdateDepth == 0 && FPendingWrite) {
        FPendingWrite = false;
        Save();
    }
}

std::string IniFile::Bytes() const {
    std::string bytes;
    for (const auto& line : FLines) {
        bytes += line.Text;
        bytes += line.End;
    }
    return bytes;
}

// Has to be called after each change to FLines, or the change stays in memory until some later
// write saves the whole text.
void IniFile::Changed() {
    if (FUpdateDepth > 0)
        FPendingWrite = true;
    else
        Save();
}

void IniFile::Save() const {
    if (FFileName.empty())
        return;
    const std::string bytes = Bytes();
    // Write a copy beside the file and rename it over the file, so that a
    // failed write (full disk) does not leave half a settings file.
    std::error_code error;
    fs::path target = FFileName;
    // Renaming over a symbolic link would replace the link itself with a plain file. The link is
    // resolved first, so the file it points to is replaced and the link stays.
    if (fs::is_symlink(target, error)) {
        const fs::path resolved = fs::canonical(target, error);
        if (!error)
            target = resolved;
    }
    fs::path temporary = target;
#ifdef _WIN32
    temporary += ".tmp~";
#else
    // The process number keeps two programs that save the same file from writing into one
    // temporary file. The copy lies in the target's folder, so the rename does not cross file
    // systems.
    temporary += ".tmp~" + std::to_string(::getpid());
#endif
    try {
        WriteWhole(temporary, bytes);
        // The new file takes the place of the old one, so it needs the old permissions before the
        // rename. An error here is ignored and does not stop the save.
        if (fs::exists(target, error))
            fs::permissions(temporary, fs::status(target, error).permissions(), error);
        fs::rename(temporary, target, error);
        if (!error)
            return;
    } catch (const BoardError&) {
    }
    // Reached when the copy could not be written or the rename failed; either may leave a
    // temporary file behind.
    fs::remove(temporary, error);
    // The folder may not allow new files while the file itself is writable.
    try {
        WriteWhole(target, bytes);
    } catch (const BoardError&) {
        // Reports the name the caller gave, not the resolved link target that WriteWhole would
        // name.
        throw BoardError("Cannot write the file " + FFileName);
    }
}

} // namespace ledboard
