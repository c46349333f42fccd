/*
 * Builds whole files as byte vectors from a few chosen field values, including counts and lengths
 * that disagree with the content. Each builder is a plain struct: a test sets its members first,
 * and Build() then reads them without changing them, so it can be called again after further
 * edits. Fields at fixed offsets are stored low byte first into a buffer that already has its
 * size, while parts of varying length are appended behind it. Text lengths are not checked against
 * the room a record has, so keeping them in range is up to the test.
 */
#pragma once
// Small .FNT, .TBL and binary layout files built in memory for the tests.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Stores the low byte first, so 0x0200 becomes 00 02. The two bytes must exist already, because
// operator[] neither grows the vector nor checks the index.
inline void PutWord(Bytes& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutLong(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads the high byte first, the opposite of PutWord: bytes 12 34 give 0x1234.
inline uint16_t GetWordBE(const Bytes& b, std::size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}

// A Windows 2.x font: header, character table with its closing entry, glyph
// bitmaps packed by each glyph's own width, then the face name.
struct FntBuilder {
    uint16_t Version = 0x0200;
    uint16_t Height = 8;
    uint8_t FirstChar = 'A';
    std::vector<uint16_t> Widths = {5, 8, 9}; // one per character from FirstChar
    uint16_t MaxWidth = 0;                    // 0: the widest glyph
    std::string Face = "Board";

    // Glyph byte of strip k, row r of character ch (a fixed, recognisable pattern).
    static uint8_t Pattern(int ch, int k, int r) {
        // The sum is cut to one byte, so values wrap: 'A' (65), strip 1, row 2 gives 455 + 31 + 2
        // = 488, stored as 232.
        return static_cast<uint8_t>(ch * 7 + k * 31 + r);
    }

    static constexpr std::size_t HeaderSize = 118;
    // The extra entry is the closing one; three widths take 16 bytes, which puts the bitmaps at
    // 118 + 16 = 134.
    std::size_t TableSize() const { return (Widths.size() + 1) * 4; }
    std::size_t BitsOffset() const { return HeaderSize + TableSize(); }

    // Glyphs are laid out first because the character table needs their offsets. Widths must not
    // be empty while MaxWidth is 0, since the widest entry is then looked up by dereferencing
    // max_element.
    Bytes Build() const {
        Bytes glyphs;
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < Widths.size(); ++i) {
            offsets.push_back(BitsOffset() + glyphs.size());
            // A strip is eight dots wide and is stored from top to bottom before the next one
            // starts. With the default widths 5, 8 and 9 and height 8, the glyphs take 1, 1 and 2
            // strips and start at 134, 142 and 150.
            const int strips = (Widths[i] + 7) / 8;
            for (int k = 0; k < strips; ++k)
                for (int r = 0; r < Height; ++r)
                    glyphs.push_back(Pattern(FirstChar + static_cast<int>(i), k, r));
        }
        // Zero filling also supplies the closing table entry, which the loop below does not write.
        Bytes b(BitsOffset(), 0);
        PutWord(b, 0, Version);
        const uint16_t widest =
            MaxWidth ? MaxWidth : *std::max_element(Widths.begin(), Widths.end());
        PutWord(b, 88, Height);
        PutWord(b, 93, widest);
        b[95] = FirstChar;
        b[96] = static_cast<uint8_t>(FirstChar + Widths.size() - 1);
        PutLong(b, 113, static_cast<uint32_t>(BitsOffset()));
        for (std::size_t i = 0; i < Widths.size(); ++i) {
            PutWord(b, HeaderSize + 4 * i, Widths[i]);
            // The table has 16 bits for an offset, so glyphs must start below 65536 to be found.
            PutWord(b, HeaderSize + 4 * i + 2, static_cast<uint16_t>(offsets[i]));
        }
        b.insert(b.end(), glyphs.begin(), glyphs.end());
        // Taken before the face name is appended, so this is the offset of the name: 166 with the
        // defaults. The size stored at 2 has to wait until the name and its closing zero are in,
        // which makes it 172.
        PutLong(b, 105, static_cast<uint32_t>(b.size()));
        b.insert(b.end(), Face.begin(), Face.end());
        b.push_back(0);
        PutLong(b, 2, static_cast<uint32_t>(b.size()));
        return b;
    }
};

// A bitmap table: 20-byte header, then name blocks and bitmaps.
struct TblBuilder {
    uint16_t Width = 16;
    uint16_t Height = 16;
    struct Entry {
        std::string Name;
        std::string Params;
        uint8_t Fill;
        // A ramp wraps after 255: a Fill of 250 gives 250 to 255, then 0, 1 and so on.
        bool Ramp; // bytes Fill, Fill + 1, ... or all Fill
    };
    std::vector<Entry> Entries;

    // Rows are rounded up to whole bytes: 16 x 16 takes 2 * 16 = 32 bytes, and a width of 17 would
    // take 3 per row.
    std::size_t BitmapSize() const { return static_cast<std::size_t>((Width + 7) / 8) * Height; }

    // Returns the builder itself so that calls can be chained; entries are written in the order
    // they were added.
    TblBuilder& Add(const std::string& name, const std::string& params = "", uint8_t fill = 0,
                    bool ramp = true) {
        Entries.push_back({name, params, fill, ramp});
        return *this;
    }

    Bytes Build() const {
        Bytes b(20, 0);
        b[0] = 'T';
        b[1] = 'I';
        PutWord(b, 11, Width);
        PutWord(b, 13, Height);
        for (const auto& e : Entries) {
            // The name starts at byte 0 and the parameters at byte 8, with zeros after each.
            // Parameters may be 24 bytes at most, as the copy does not check the block's end, and
            // they overwrite a name that runs past eight characters.
            Bytes block(32, 0);
            std::copy(e.Name.begin(), e.Name.end(), block.begin());
            std::copy(e.Params.begin(), e.Params.end(), block.begin() + 8);
            b.insert(b.end(), block.begin(), block.end());
            for (std::size_t i = 0; i < BitmapSize(); ++i)
                b.push_back(static_cast<uint8_t>(e.Ramp ? e.Fill + i : e.Fill));
        }
        return b;
    }
};

// The older binary layout file.
struct BinaryLayoutBuilder {
    std::string Resolution = "128 x 16";
    struct Region {
        std::string Identifier;
        int16_t X, Y, Left, Top, Right, Bottom;
        uint16_t Clip;
        uint8_t Horz, Vert, Font;
        std::string Format;
        // Any other value is written as it stands, so the length byte can contradict the text. 255
        // itself cannot be forced this way.
        uint8_t IdentifierLength = 0xFF; // 0xFF: the identifier's own length
        uint8_t FormatLength = 0xFF;
    };
    std::vector<Region> Regions;
    std::vector<std::string> BitmapFiles;
    std::vector<std::string> FontFiles;
    // Zero or more is written whatever Regions holds: 5 with two regions announces five records
    // and is followed by two.
    int16_t RegionCount = -1; // -1: the number of regions

    static void ShortString(Bytes& b, const std::string& s) {
        b.push_back(static_cast<uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    // Six bytes in total: the number, low byte first, then four filler bytes of 0xEE that make a
    // reader which fails to skip them stand out.
    static void Count(Bytes& b, int16_t n) {
        b.push_back(static_cast<uint8_t>(n));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8));
        b.insert(b.end(), 4, 0xEE);
    }
    static void Word(Bytes& b, int16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }

    Bytes Build() const {
        Bytes b;
        ShortString(b, Resolution);
        Count(b, RegionCount >= 0 ? RegionCount : static_cast<int16_t>(Regions.size()));
        for (const auto& r : Regions) {
            Bytes rec(36, 0xAA); // unused bytes hold rubbish
            rec[2] = r.IdentifierLength == 0xFF ? static_cast<uint8_t>(r.Identifier.size())
                                                : r.IdentifierLength;
            // Six identifier bytes, 3 to 8, are cleared so that a short name is followed by zeros
            // instead of filler. The words copied to byte 9 afterwards replace the seventh
            // character of a longer one, so the order of the two copies matters.
            std::fill(rec.begin() + 3, rec.begin() + 9, 0);
            std::copy(r.Identifier.begin(), r.Identifier.end(), rec.begin() + 3);
            Bytes words;
            for (const int16_t v : {r.X, r.Y, r.Left, r.Top, r.Right, r.Bottom})
                Word(words, v);
            // The cast keeps the bit pattern, so 0xFFFF still comes out as FF FF. Seven words fill
            // bytes 9 to 22.
            Word(words, static_cast<int16_t>(r.Clip));
            std::copy(words.begin(), words.end(), rec.begin() + 9);
            rec[23] = r.Horz;
            rec[25] = r.Vert;
            rec[27] = r.Font;
            rec[28] =
                r.FormatLength == 0xFF ? static_cast<uint8_t>(r.Format.size()) : r.FormatLength;
            std::fill(rec.begin() + 29, rec.end(), 0);
            // The record holds seven format bytes; a longer one is cut there.
            std::copy_n(r.Format.begin(), std::min<std::size_t>(r.Format.size(), rec.size() - 29),
                        rec.begin() + 29);
            b.insert(b.end(), rec.begin(), rec.end());
        }
        // One such byte follows the regions, another the bitmap names and a third the font names.
        b.push_back(0x55);
        Count(b, static_cast<int16_t>(BitmapFiles.size()));
        for (const auto& f : BitmapFiles)
            ShortString(b, f);
        b.push_back(0x55);
        Count(b, static_cast<int16_t>(FontFiles.size()));
        for (const auto& f : FontFiles)
            ShortString(b, f);
        b.push_back(0x55);
        return b;
    }
};
