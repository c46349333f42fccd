/*
 * Turns BDF text into a font record whose glyphs are dot grids keyed by encoding. LoadFromFile
 * reads the file into one string and hands it to Parse, which pulls lines through a LineReader and
 * picks a branch by the first word. STARTCHAR enters an inner loop that takes lines from the same
 * reader until ENDCHAR, so both loops share one position and one line count. Ascent and descent
 * are settled after the last line, because their fallback needs the bounding box.
 */
#include "BdfFont.h"

#include "Utils.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace ledboard {

namespace {

std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

class LineReader {
public:
    explicit LineReader(const std::string& text) : FIn(text) {}

    bool Next(std::string& line) {
        if (!std::getline(FIn, line))
            return false;
        // Counted before the caller sees the line, so Fail names the line read last, starting from
        // 1.
        ++FLineNo;
        // The file is read in binary, so CRLF text leaves a carriage return here that would
        // otherwise end up in names and bitmap rows.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    }
    [[noreturn]] void Fail(const std::string& what) const {
        throw BdfError("BDF line " + std::to_string(FLineNo) + ": " + what);
    }
    int Int(const std::string& word) const {
        int value = 0;
        auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
        // The whole word must be consumed: 12x stops at the x and fails, as does a value that
        // overflows int. A leading minus is accepted, a leading plus is not.
        if (ec != std::errc() || end != word.data() + word.size())
            Fail("'" + word + "' is not a number");
        return value;
    }
    // Converts the words after the keyword at index 0, so count numbers need count + 1 words;
    // further words are ignored. The list must not be empty, because the error message uses its
    // front.
    std::vector<int> Ints(const std::vector<std::string>& words, std::size_t count) const {
        if (words.size() < count + 1)
            Fail(words.front() + " needs " + std::to_string(count) + " numbers");
        std::vector<int> values;
        for (std::size_t i = 1; i <= count; ++i)
            values.push_back(Int(words[i]));
        return values;
    }

private:
    std::istringstream FIn;
    int FLineNo = 0;
};

// A property value without its quotes ("" doubled inside stands for one).
std::string PropertyText(const std::string& line, const std::string& key) {
    std::string rest = line.substr(key.size());
    std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    rest = rest.substr(start);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
        std::string value;
        // Stops before the closing quote, which also keeps rest[i + 1] in range. The quoted text
        // "a""b" yields a"b: the first inner quote is copied, the second skipped.
        for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
            value += rest[i];
            if (rest[i] == '"' && rest[i + 1] == '"')
                ++i;
        }
        return value;
    }
    return rest;
}

// Limits that keep a hostile file from asking for huge grids.
constexpr int MaxGlyphSide = 1024;

} // namespace

BdfFont BdfFont::Parse(const std::string& text) {
    BdfFont font;
    LineReader reader(text);
    std::string line;
    bool started = false;
    bool haveAscent = false, haveDescent = false;
    int boxHeight = 0, boxYOffset = 0;
    int defaultAdvance = 0;

    while (reader.Next(line)) {
        std::vector<std::string> words = SplitWords(line);
        if (words.empty())
            continue;
        // This refers into words, which the STARTCHAR branch reassigns, so key must not be read
        // once that branch has started.
        const std::string& key = words.front();
        if (!started) {
            if (key != "STARTFONT")
                reader.Fail("not a BDF file (STARTFONT expected)");
            started = true;
            continue;
        }
        if (key == "FONT") {
            font.FontName = PropertyText(line, key);
        } else if (key == "FONTBOUNDINGBOX") {
            std::vector<int> v = reader.Ints(words, 4);
            boxHeight = v[1];
            boxYOffset = v[3];
        } else if (key == "DWIDTH") {
            // Outside a glyph, DWIDTH sets the advance that later glyphs start with; one inside a
            // glyph overrides it for that glyph alone.
            defaultAdvance = reader.Ints(words, 1)[0];
        } else if (key == "FAMILY_NAME") {
            font.FamilyName = PropertyText(line, key);
        } else if (key == "COPYRIGHT") {
            font.Copyright = PropertyText(line, key);
        } else if (key == "WEIGHT_NAME") {
            font.Weight = PropertyText(line, key);
        } else if (key == "CHARSET_REGISTRY") {
            font.CharsetRegistry = PropertyText(line, key);
        } else if (key == "CHARSET_ENCODING") {
            font.CharsetEncoding = PropertyText(line, key);
        } else if (key == "POINT_SIZE") {
            font.PointSize = reader.Ints(words, 1)[0];
        } else if (key == "RESOLUTION_X") {
            font.ResolutionX = reader.Ints(words, 1)[0];
        } else if (key == "RESOLUTION_Y") {
            font.ResolutionY = reader.Ints(words, 1)[0];
        } else if (key == "FONT_ASCENT") {
            font.Ascent = reader.Ints(words, 1)[0];
            haveAscent = true;
        } else if (key == "FONT_DESCENT") {
            font.Descent = reader.Ints(words, 1)[0];
            haveDescent = true;
        } else if (key == "STARTCHAR") {
            BdfGlyph glyph;
            // STARTCHAR and one space take 10 characters; the name is the rest of the line and may
            // hold spaces.
            glyph.Name = line.size() > 10 ? line.substr(10) : std::string();
            glyph.Advance = defaultAdvance;
            bool haveBox = false;
            while (true) {
                if (!reader.Next(line))
                    reader.Fail("file ends inside " + glyph.Name);
                words = SplitWords(line);
                if (words.empty())
                    continue;
                if (words[0] == "ENCODING") {
                    glyph.Encoding = reader.Ints(words, 1)[0];
                } else if (words[0] == "DWIDTH") {
                    glyph.Advance = reader.Ints(words, 1)[0];
                } else if (words[0] == "BBX") {
                    std::vector<int> v = reader.Ints(words, 4);
                    // Must come before the grid is allocated: within these limits Width * Height
                    // fits an int, while a negative side could turn into a huge size_t.
                    if (v[0] < 0 || v[1] < 0 || v[0] > MaxGlyphSide || v[1] > MaxGlyphSide)
                        reader.Fail("glyph box out of range");
                    glyph.Width = v[0];
                    glyph.Height = v[1];
                    glyph.XOffset = v[2];
                    glyph.YOffset = v[3];
                    haveBox = true;
                } else if (words[0] == "BITMAP") {
                    if (!haveBox)
                        reader.Fail("BITMAP before BBX in " + glyph.Name);
                    glyph.Dots.assign(static_cast<std::size_t>(glyph.Width * glyph.Height), false);
                    for (int row = 0; row < glyph.Height; ++row) {
                        if (!reader.Next(line))
                            reader.Fail("file ends inside the bitmap of " + glyph.Name);
                        std::size_t first = line.find_first_not_of(" \t");
                        std::string hex = first == std::string::npos ? "" : line.substr(first);
                        while (!hex.empty() && (hex.back() == ' ' || hex.back() == '\t'))
                            hex.pop_back();
                        // Each hex digit carries 4 dots, so a width of 5 needs at least 2 digits.
                        // Surplus digits are ignored.
                        if (hex.size() * 4 < static_cast<std::size_t>(glyph.Width))
                            reader.Fail("bitmap row too short in " + glyph.Name);
                        for (int col = 0; col < glyph.Width; ++col) {
                            // Digit col / 4 holds the dot, its highest bit being the leftmost.
                            // With width 5 the row A8 is 1010 1000, which sets columns 0, 2 and 4.
                            int digit = HexDigitValue(hex[static_cast<std::size_t>(col / 4)]);
                            if (digit < 0)
                                reader.Fail("bad hex digit in " + glyph.Name);
                            glyph.Dots[static_cast<std::size_t>(row * glyph.Width + col)] =
                                (digit & (8 >> (col % 4))) != 0;
                        }
                    }
                } else if (words[0] == "ENDCHAR") {
                    break;
                }
            }
            // A glyph with an empty box passes without a BITMAP, since 0 dots are expected; a box
            // with any area needs one.
            if (glyph.Dots.size() != static_cast<std::size_t>(glyph.Width * glyph.Height))
                reader.Fail("glyph " + glyph.Name + " has no bitmap");
            // Glyphs without a code (-1) are still parsed and checked, then dropped. A repeated
            // encoding replaces the earlier glyph.
            if (glyph.Encoding >= 0)
                font.Glyphs[glyph.Encoding] = std::move(glyph);
        } else if (key == "ENDFONT") {
            break;
        }
    }
    if (!started)
        throw BdfError("not a BDF file (empty)");
    // Without the properties the bounding box decides: height 8 with offset -2 gives ascent 6 and
    // descent 2.
    if (!haveAscent)
        font.Ascent = boxHeight + boxYOffset;
    if (!haveDescent)
        font.Descent = -boxYOffset;
    if (font.Ascent < 0 || font.Descent < 0 || font.Ascent + font.Descent <= 0)
        throw BdfError("BDF font has no height (FONT_ASCENT / FONT_DESCENT)");
    return font;
}

BdfFont BdfFont::LoadFromFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw BdfError("cannot open " + fileName);
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

} // namespace ledboard
