// bdf2fnt: turns a BDF bitmap font into a Windows 2.x .FNT file whose 8-bit
// character codes follow a chosen code page, and reports the characters of
// that code page the BDF font does not have.

#include "BdfFont.h"
#include "CodePage.h"
#include "FntWriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <set>

using namespace ledboard;

namespace {

enum class WidthKind { Fixed, Tight, Proportional };

// Numbers that start at -1 mean "not given"; main or the width mode then picks the default from
// the font or the code page.
struct Options {
    std::string Input, Output, CodePage = "852", Face;
    int First = -1, Last = -1;
    std::set<char32_t> Only; // empty: every character of the code page
    WidthKind WidthMode = WidthKind::Fixed;
    int Spacing = 1;
    int SpaceWidth = -1;
    int Ascent = -1, Descent = -1;
    bool TrimRows = false, Preview = false, Strict = false;
    QString Sample;
};

// A glyph in a cell of the font's rows, before the columns are chosen.
struct Cell {
    // Stays false for characters that are excluded, unassigned or missing from the BDF font; these
    // end up with width 0.
    bool Present = false;
    int Unicode = -1;
    int Advance = 0;
    int Left = 0; // cell column of grid column 0
    int Width = 0;
    std::vector<bool> Dots; // Width x rows
    bool Dot(int col, int row) const { return Dots[static_cast<std::size_t>(row * Width + col)]; }
};

// Exit code 2 marks a failed run, distinct from the 1 that --strict returns for missing
// characters.
[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "bdf2fnt: " << message << "\n";
    std::exit(2);
}

int ParseNumber(const QString& text, const char* what) {
    bool ok = false;
    // Only a 0x prefix selects hexadecimal: 0x20 gives 32, while 020 is read as decimal 20.
    int value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                    ? text.mid(2).toInt(&ok, 16)
                    : text.toInt(&ok, 10);
    if (!ok)
        Fail(std::string(what) + ": '" + text.toStdString() + "' is not a number");
    return value;
}

std::string Hex2(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", value);
    return buf;
}

std::string CodePoint(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", value);
    return buf;
}

Options ParseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Converts a BDF bitmap font into a Windows 2.x .FNT font (version 2.00) whose\n"
        "character codes follow an 8-bit code page, for the LED board's layouts.\n"
        "Characters of the code page that the BDF font lacks are listed on standard\n"
        "error; they get width 0 (they draw nothing).\n\n"
        "Example (an 8-dot text font in code page 852 from the X11 misc-fixed 5x8):\n"
        "  pcf2bdf -o 5x8.bdf /usr/share/fonts/X11/misc/5x8.pcf.gz\n"
        "  bdf2fnt --codepage 852 5x8.bdf LEDText8.FNT");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument("input", "BDF font to read.");
    parser.addPositionalArgument("output", "FNT file to write.");
    parser.addOptions({
        {{"c", "codepage"},
         "Code page of the character codes: 852, 1250 or ascii (default 852).",
         "cp",
         "852"},
        {"first", "First character code (default 0x20).", "code"},
        {"last", "Last character code (default 0xFF, 0x7E for ascii).", "code"},
        {"chars", "Only these characters (UTF-8); the others of the range get width 0.", "text"},
        {"width",
         "Glyph widths: fixed (the BDF cell), tight (one width for all: the columns any "
         "included glyph uses, plus spacing) or proportional (each glyph's own columns, "
         "plus spacing). Default fixed.",
         "mode", "fixed"},
        {"spacing", "Blank columns after each glyph for tight and proportional (default 1).",
         "dots", "1"},
        {"space-width",
         "Width of glyphs without dots in proportional mode (default: their "
         "BDF advance).",
         "dots"},
        {"ascent", "Rows kept above the baseline (default FONT_ASCENT).", "rows"},
        {"descent", "Rows kept below the baseline (default FONT_DESCENT).", "rows"},
        {"trim-rows", "Cut the height to the rows that the included glyphs use."},
        {"face", "Face name written into the file (default the BDF family name).", "name"},
        {"preview", "Print every glyph of the new font as text."},
        {"sample", "Print this UTF-8 text drawn with the new font.", "text"},
        {"strict", "Fail (exit code 1) when the font lacks characters of the code page."},
    });
    // Needs the options registered above. It ends the program itself for --help, --version and
    // unknown options, so the code below sees parsed arguments only.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        Fail("expected an input BDF file and an output FNT file (see --help)");
    Options o;
    o.Input = args[0].toStdString();
    o.Output = args[1].toStdString();
    o.CodePage = parser.value("codepage").toStdString();
    if (parser.isSet("first"))
        o.First = ParseNumber(parser.value("first"), "--first");
    if (parser.isSet("last"))
        o.Last = ParseNumber(parser.value("last"), "--last");
    if (parser.isSet("chars"))
        for (char32_t c : parser.value("chars").toUcs4())
            o.Only.insert(c);
    const QString mode = parser.value("width");
    if (mode == "fixed")
        o.WidthMode = WidthKind::Fixed;
    else if (mode == "tight")
        o.WidthMode = WidthKind::Tight;
    else if (mode == "proportional")
        o.WidthMode = WidthKind::Proportional;
    else
        Fail("--width must be fixed, tight or proportional");
    o.Spacing = ParseNumber(parser.value("spacing"), "--spacing");
    if (parser.isSet("space-width"))
        o.SpaceWidth = ParseNumber(parser.value("space-width"), "--space-width");
    if (parser.isSet("ascent"))
        o.Ascent = ParseNumber(parser.value("ascent"), "--ascent");
    if (parser.isSet("descent"))
        o.Descent = ParseNumber(parser.value("descent"), "--descent");
    // The -1 of an option that was not given has to pass here. The character range is checked in
    // main, after its defaults are filled in.
    if (o.Spacing < 0 || o.Spacing > 16 || o.Ascent < -1 || o.Descent < -1 || o.Ascent > 255 ||
        o.Descent > 255 || o.SpaceWidth > 255)
        Fail("a size option is out of range");
    o.TrimRows = parser.isSet("trim-rows");
    o.Preview = parser.isSet("preview");
    o.Strict = parser.isSet("strict");
    o.Face = parser.value("face").toStdString();
    o.Sample = parser.value("sample");
    return o;
}

// Places a BDF glyph into a cell of `rows` rows whose top row lies `ascent`
// rows above the baseline; dots outside the rows are dropped.
Cell MakeCell(const BdfGlyph& g, int ascent, int rows) {
    Cell cell;
    cell.Present = true;
    // The advance may become a glyph width later, so a negative one is raised to 0.
    cell.Advance = std::max(0, g.Advance);
    cell.Left = g.XOffset;
    cell.Width = g.Width;
    cell.Dots.assign(static_cast<std::size_t>(g.Width * rows), false);
    for (int gr = 0; gr < g.Height; ++gr) {
        // YOffset places the box's bottom edge against the baseline. With ascent 8, height 7 and
        // YOffset -1 the box fills rows 2 to 8; rows 0 to 7 lie above the baseline and row 8 is
        // the first below it.
        int row = ascent - g.YOffset - g.Height + gr;
        if (row < 0 || row >= rows)
            continue;
        for (int col = 0; col < g.Width; ++col)
            if (g.Dot(col, gr))
                cell.Dots[static_cast<std::size_t>(row * g.Width + col)] = true;
    }
    return cell;
}

// Columns (in cell coordinates) that hold dots; false when none.
bool InkColumns(const Cell& c, int rows, int& lo, int& hi) {
    // Reversed limits: the first dot replaces both, and without any dot lo stays above hi, which
    // makes the result false.
    lo = INT32_MAX;
    hi = INT32_MIN;
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < c.Width; ++col)
            if (c.Dot(col, row)) {
                lo = std::min(lo, c.Left + col);
                hi = std::max(hi, c.Left + col);
            }
    return lo <= hi;
}

// Copies a window of the cell, starting at cell column `from` and row rowFrom, into a glyph of
// exactly width x rows. Dots outside the window are dropped, and window columns the cell does not
// cover stay blank, which is how the spacing arises. rowFrom + rows must not exceed the rows the
// cell was made with.
FntGlyph Cut(const Cell& c, int from, int width, int rowFrom, int rows) {
    FntGlyph glyph;
    glyph.Width = width;
    glyph.Dots.assign(static_cast<std::size_t>(width * rows), false);
    for (int row = 0; row < rows; ++row)
        for (int col = 0; col < c.Width; ++col) {
            // Moves a grid column into the window: with Left 1 and from 0, grid column 0 lands on
            // x 1. With Left -1 it falls on x -1 and is cut off.
            int x = c.Left + col - from;
            if (x >= 0 && x < width && c.Dot(col, rowFrom + row))
                glyph.Dots[static_cast<std::size_t>(row * width + x)] = true;
        }
    return glyph;
}

void PrintGlyph(const FntGlyph& g, int rows) {
    for (int row = 0; row < rows; ++row) {
        std::string line;
        for (int col = 0; col < g.Width; ++col)
            line += g.Dot(col, row) ? '#' : '.';
        std::cout << "  " << line << "\n";
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("bdf2fnt");
    QCoreApplication::setApplicationVersion(LEDBOARD_VERSION);
    // The application object, name and version have to be set up first, because the parser uses
    // them for the arguments, --help and --version.
    const Options o = ParseOptions(app);

    CodePageMap codePage;
    BdfFont bdf;
    try {
        codePage = CodePageTable(o.CodePage);
        bdf = BdfFont::LoadFromFile(o.Input);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    // A font that names no registry is treated as Unicode, so its encodings are compared directly
    // with code points.
    const bool unicodeFont = bdf.CharsetRegistry.empty() || bdf.CharsetRegistry == "ISO10646";
    CodePageMap fontTable{};
    if (!unicodeFont) {
        try {
            // Needed to go from a code point back to the font's own code; for Unicode fonts the
            // table stays unused.
            fontTable = FontEncodingTable(bdf.CharsetRegistry, bdf.CharsetEncoding);
        } catch (const std::exception& e) {
            Fail(std::string("font encoding: ") + e.what());
        }
    }

    // A negative value counts as not given, so first and last cannot be below 0 and the check
    // below only has to test the upper end and the order.
    const int first = o.First >= 0 ? o.First : 0x20;
    const int last = o.Last >= 0 ? o.Last : (o.CodePage == "ascii" ? 0x7E : 0xFF);
    if (first > last || last > 255)
        Fail("the character range must lie in 0..255 and not be empty");
    // An ascent or descent given on the command line replaces the font's value and may cut rows
    // off or add blank ones; MakeCell drops the dots that no longer fit.
    const int ascent = o.Ascent >= 0 ? o.Ascent : bdf.Ascent;
    const int descent = o.Descent >= 0 ? o.Descent : bdf.Descent;
    int rows = ascent + descent;
    if (rows <= 0 || rows > 255)
        Fail("the font height (ascent + descent) must be 1..255 rows");

    // Find each character's glyph.
    std::vector<Cell> cells(256);
    int missing = 0;
    for (int ch = first; ch <= last; ++ch) {
        const int u = codePage[static_cast<std::size_t>(ch)];
        // Unassigned codes and characters left out by --chars are skipped before the lookup, so
        // they are neither reported as missing nor counted for --strict.
        if (u < 0 || (!o.Only.empty() && !o.Only.count(static_cast<char32_t>(u))))
            continue;
        int encoding = u;
        if (!unicodeFont) {
            // Searches the font's table backwards, from code point to byte. For U+00E1, byte 0xA0
            // in code page 852, an ISO8859-2 font gives 0xE1, so glyph 225 is used. Since u is not
            // negative here, the -1 entries cannot match.
            auto it = std::find(fontTable.begin(), fontTable.end(), u);
            encoding = it == fontTable.end() ? -1 : static_cast<int>(it - fontTable.begin());
        }
        auto glyph = bdf.Glyphs.find(encoding);
        if (encoding < 0 || glyph == bdf.Glyphs.end()) {
            QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&u), 1);
            std::cerr << "missing " << Hex2(ch) << " " << CodePoint(u) << " " << text.toStdString()
                      << "\n";
            // The cell keeps Present false and the character gets width 0; the conversion goes on,
            // so one run lists every missing character.
            ++missing;
            continue;
        }
        cells[static_cast<std::size_t>(ch)] = MakeCell(glyph->second, ascent, rows);
        cells[static_cast<std::size_t>(ch)].Unicode = u;
    }

    // Rows: all of them, or those any included glyph uses.
    int rowFrom = 0;
    if (o.TrimRows) {
        // Starts with an empty range, top below bottom's reach, so bottom is still -1 when no
        // included glyph has a dot.
        int top = rows, bottom = -1;
        for (const Cell& c : cells)
            if (c.Present)
                for (int row = 0; row < rows; ++row)
                    for (int col = 0; col < c.Width; ++col)
                        if (c.Dot(col, row)) {
                            top = std::min(top, row);
                            bottom = std::max(bottom, row);
                        }
        if (bottom < 0)
            Fail("no included glyph has dots");
        // With ascent 8 and descent 2, dots in rows 1 to 8 give rowFrom 1 and rows 8. The cells
        // themselves are not changed and keep their 10 rows; only Cut applies the new range.
        rowFrom = top;
        rows = bottom - top + 1;
    }

    // Columns.
    int tightFrom = INT32_MAX, tightTo = INT32_MIN;
    // Finds the leftmost and rightmost dot column over the included glyphs, which tight mode uses
    // as one window for every glyph, so their positions relative to each other are kept.
    for (const Cell& c : cells) {
        int lo, hi;
        // Takes ascent + descent and not rows, because rows may have been trimmed while the cells
        // still have their full height.
        if (c.Present && InkColumns(c, ascent + descent, lo, hi)) {
            tightFrom = std::min(tightFrom, lo);
            tightTo = std::max(tightTo, hi);
        }
    }
    FntFont fnt;
    fnt.Glyphs.resize(256);
    for (int ch = first; ch <= last; ++ch) {
        const Cell& c = cells[static_cast<std::size_t>(ch)];
        if (!c.Present)
            continue;
        int lo, hi;
        const bool ink = InkColumns(c, ascent + descent, lo, hi);
        FntGlyph& out = fnt.Glyphs[static_cast<std::size_t>(ch)];
        switch (o.WidthMode) {
        case WidthKind::Fixed:
            // The window is the BDF cell from the origin to the advance; dots left of the origin
            // or beyond the advance are lost.
            out = Cut(c, 0, c.Advance, rowFrom, rows);
            break;
        case WidthKind::Tight:
            // A glyph without dots, such as the space, still gets the shared width. Dots in
            // columns 0 to 4 with spacing 1 give 4 - 0 + 1 + 1 = 6 columns. The advance is used
            // only if no included glyph has dots.
            out = ink || tightFrom <= tightTo
                      ? Cut(c, tightFrom, tightTo - tightFrom + 1 + o.Spacing, rowFrom, rows)
                      : Cut(c, 0, c.Advance, rowFrom, rows);
            break;
        case WidthKind::Proportional:
            // Starts at the glyph's own first dot column, so its blank left margin is dropped and
            // only the spacing separates it from the next. A glyph without dots has no such
            // columns and takes --space-width or its advance.
            out = ink ? Cut(c, lo, hi - lo + 1 + o.Spacing, rowFrom, rows)
                      : Cut(c, 0, o.SpaceWidth >= 0 ? o.SpaceWidth : c.Advance, rowFrom, rows);
            break;
        }
    }

    fnt.Height = rows;
    // Trimmed rows no longer count towards the ascent: 8 with rowFrom 1 becomes 7. The clamp
    // handles trimming that leaves the baseline outside the kept rows, for instance when every dot
    // lies below it.
    fnt.Ascent = std::clamp(ascent - rowFrom, 0, rows);
    fnt.FirstChar = first;
    fnt.LastChar = last;
    fnt.CharSet = WindowsCharSet(o.CodePage);
    // The BDF size is in tenths of a point and is rounded to the nearest whole one: 75 becomes 8.
    // Without a size the row count stands in.
    fnt.Points = bdf.PointSize > 0 ? (bdf.PointSize + 5) / 10 : rows;
    fnt.ResolutionX = bdf.ResolutionX > 0 ? bdf.ResolutionX : 96;
    fnt.ResolutionY = bdf.ResolutionY > 0 ? bdf.ResolutionY : 96;
    // Any weight name that contains "bold" in any case, so also DemiBold, is written as 700.
    fnt.Weight =
        QString::fromStdString(bdf.Weight).contains("Bold", Qt::CaseInsensitive) ? 700 : 400;
    fnt.FixedPitch = o.WidthMode != WidthKind::Proportional;
    fnt.Copyright = bdf.Copyright;
    fnt.FaceName = !o.Face.empty() ? o.Face : (!bdf.FamilyName.empty() ? bdf.FamilyName : "LED");

    std::vector<uint8_t> bytes;
    try {
        bytes = BuildFntFile(fnt);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed run
    // leaves an existing output file as it was.
    QSaveFile file(QString::fromStdString(o.Output));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.commit())
        Fail("cannot write " + o.Output + ": " + file.errorString().toStdString());

    // Goes to standard error, like the list of missing characters, so that standard output carries
    // just the preview and the sample.
    std::cerr << o.Output << ": " << rows << " rows, characters " << Hex2(first) << ".."
              << Hex2(last) << ", " << bytes.size() << " bytes, " << missing << " missing\n";

    if (o.Preview) {
        for (int ch = first; ch <= last; ++ch) {
            const FntGlyph& g = fnt.Glyphs[static_cast<std::size_t>(ch)];
            if (g.Width == 0)
                continue;
            // A width above 0 occurs only for cells that are present, so the code point is set
            // here.
            const int u = cells[static_cast<std::size_t>(ch)].Unicode;
            std::cout << Hex2(ch) << " " << CodePoint(u) << " "
                      << QString::fromUcs4(reinterpret_cast<const char32_t*>(&u), 1).toStdString()
                      << " width " << g.Width << "\n";
            PrintGlyph(g, rows);
        }
    }
    if (!o.Sample.isEmpty()) {
        // One string per row: each character appends its columns to every row, so the glyphs end
        // up side by side.
        std::vector<std::string> lines(static_cast<std::size_t>(rows));
        for (char32_t u : o.Sample.toUcs4()) {
            // Characters outside the code page are skipped; those in it without a glyph have width
            // 0 and add nothing.
            auto it = std::find(codePage.begin(), codePage.end(), static_cast<int>(u));
            if (it == codePage.end())
                continue;
            const FntGlyph& g = fnt.Glyphs[static_cast<std::size_t>(it - codePage.begin())];
            for (int row = 0; row < rows; ++row)
                for (int col = 0; col < g.Width; ++col)
                    lines[static_cast<std::size_t>(row)] += g.Dot(col, row) ? '#' : '.';
        }
        for (const std::string& line : lines)
            std::cout << line << "\n";
    }
    // By now the font file has been written; --strict changes only the exit code.
    return missing > 0 && o.Strict ? 1 : 0;
}
