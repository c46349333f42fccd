// The content model: change pattern, locking, part bits, ready list rules,
// layout binding and its failures.

#include "ContentFixture.h"
#include "Utils.h"

#include <array>

using namespace ledboard;

namespace {

// Binds the fixture's layout before each test starts. Tests that must alter a region first derive
// from ContentFixture instead and call Bind themselves.
class ModelTest : public ContentFixture {
protected:
    void SetUp() override { Bind(); }
};

// --- change pattern ---------------------------------------------------------

struct SetterCase {
    const char* Name;
    std::function<void(BoardContent&)> Set;
    int32_t Bit;
    // False for the clock: SetTime draws its part but keeps the change handler quiet.
    bool Notifies;
};

class ChangePattern : public ModelTest, public ::testing::WithParamInterface<SetterCase> {};

// An unlocked setter runs the whole cycle in one call: it marks its bit, draws, reports the bit to
// the handler and clears it. That is why ChangesSeen holds the bit while Changes() is already back
// to 0.
TEST_P(ChangePattern, FirstSetDrawsAndNotifiesTheSecondDoesNothing) {
    const SetterCase& c = GetParam();
    c.Set(Model);
    EXPECT_EQ(ChangeCalls, c.Notifies ? 1 : 0);
    if (c.Notifies) {
        EXPECT_EQ(ChangesSeen, c.Bit);
    }
    EXPECT_EQ(Model.Changes(), 0);

    LightAll(); // a second drawing would darken something
    const std::string before = Picture(Surface, 0, 0, 191, 31);
    // For the clock the handler count stays 0 either way, so only the unchanged picture proves
    // that setting an equal value draws nothing.
    c.Set(Model);
    EXPECT_EQ(ChangeCalls, c.Notifies ? 1 : 0);
    EXPECT_EQ(Model.Changes(), 0);
    EXPECT_EQ(Picture(Surface, 0, 0, 191, 31), before);
}

// Each value must differ from the model's initial one, or the first set would count as no change
// and the test would fail.
INSTANTIATE_TEST_SUITE_P(
    Setters, ChangePattern,
    ::testing::Values(
        SetterCase{"BusNo", [](BoardContent& m) { m.SetBusNo(17); }, jpBusNo, true},
        SetterCase{"Job1", [](BoardContent& m) { m.SetJob1("abc"); }, jpJob1, true},
        SetterCase{"Job2", [](BoardContent& m) { m.SetJob2("abc"); }, jpJob2, true},
        SetterCase{"Ready", [](BoardContent& m) { m.SetReadyList("5;17"); }, jpReadyList, true},
        SetterCase{"Queue", [](BoardContent& m) { m.SetQueueList("abc"); }, jpQueueList, true},
        SetterCase{"Time", [](BoardContent& m) { m.SetTime("12:34"); }, jpTime, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ModelTest, EmptyTextEqualsTheUnsetOne) {
    Model.SetJob1("");
    Model.SetQueueList("");
    Model.SetReadyList("");
    Model.SetTime("");
    EXPECT_EQ(ChangeCalls, 0);
    EXPECT_EQ(Model.Changes(), 0);
}

// The second text differs only in case, yet it counts as a change and notifies again.
TEST_F(ModelTest, TextsCompareByteForByteAndCaseSensitive) {
    Model.SetJob1("abc");
    Model.SetJob1("ABC");
    EXPECT_EQ(ChangeCalls, 2);
    EXPECT_EQ(Model.Job1(), "ABC");
}

// --- locking and part bits --------------------------------------------------

TEST_F(ModelTest, WhileLockedBitsAccumulateAndOneRefreshDrawsThemAll) {
    // A locked setter stores its value and adds its bit to the pending ones, but neither draws nor
    // calls the handler.
    Model.SetLocked(true);
    Model.SetBusNo(17);
    Model.SetJob1("abc");
    Model.SetQueueList("cab");
    EXPECT_EQ(Model.Changes(), jpBusNo | jpJob1 | jpQueueList);
    EXPECT_EQ(ChangeCalls, 0);
    // A default ReferenceBoard is all dark, so this shows that no dot has been lit yet.
    EXPECT_EQ(Picture(Surface, 0, 0, 191, 31), Picture(ReferenceBoard(), 0, 0, 191, 31));

    Model.SetLocked(false); // unlocking alone draws nothing
    EXPECT_EQ(ChangeCalls, 0);
    EXPECT_EQ(Model.Changes(), jpBusNo | jpJob1 | jpQueueList);

    Model.Refresh(Model.Changes());
    EXPECT_EQ(ChangeCalls, 1);
    EXPECT_EQ(ChangesSeen, jpBusNo | jpJob1 | jpQueueList);
    EXPECT_EQ(Model.Changes(), 0);
    ReferenceBoard expected;
    // The two digits are 4 and 6 dots wide, so centring 10 dots in the 24 columns of the region
    // gives column (24 - 10) / 2 = 7.
    expected.Text(DigitFont, 7, 0, 23, 15, false, "17");
    expected.Text(TextFont, 24, 0, 167, 7, false, "abc");
    expected.Text(TextFont, (168 - 11) / 2, 24, 167, 31, false, "cab");
    ExpectBoard(expected);
}

TEST_F(ModelTest, RefreshAddsTheMaskAndBitsThatDrawNothingReachTheHandler) {
    Model.Refresh(jpClear | jpReadyTitle);
    EXPECT_EQ(ChangeCalls, 1);
    // The handler gets the full mask, not just the bits of parts that put something on the board,
    // and those bits are cleared like the others.
    EXPECT_EQ(ChangesSeen, jpClear | jpReadyTitle);
    EXPECT_EQ(Model.Changes(), 0);
    EXPECT_EQ(Picture(Surface, 0, 0, 191, 31), Picture(ReferenceBoard(), 0, 0, 191, 31));
}

TEST_F(ModelTest, WithoutAMatrixNothingIsDrawnAndTheBitsWait) {
    Model.Matrix = nullptr;
    Model.SetBusNo(7);
    Model.Refresh(jpQueueTitle);
    EXPECT_EQ(ChangeCalls, 0);
    EXPECT_EQ(Model.Changes(), jpBusNo | jpQueueTitle);
    Model.Matrix = &Surface;
    // Refresh joins its mask to the pending bits, so a mask of 0 still draws whatever was waiting.
    Model.Refresh(0);
    EXPECT_EQ(ChangesSeen, jpBusNo | jpQueueTitle);
    // The title line lies on the fourth row of its region, counted from the region's top: 16 + 3 =
    // 19.
    EXPECT_TRUE(Surface.Bitmap().GetDot(0, 19));
}

TEST_F(ModelTest, WithoutALayoutNothingIsDrawnAndTheBitsWait) {
    // This model has a surface but never gets a layout. Setters and Refresh must still collect
    // bits, and a region lookup must return null instead of failing.
    BoardContent bare;
    BitmapSurface surface(192, 32);
    bare.Matrix = &surface;
    int calls = 0;
    bare.OnChange = [&](BoardContentBase*) { ++calls; };
    bare.SetBusNo(5);
    bare.Refresh(jpAllButTime);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(bare.Changes(), jpAllButTime);
    EXPECT_EQ(bare.FindRegion("BusNo"), nullptr);
}

TEST_F(ModelTest, ClockAloneNeverNotifiesButARefreshWithTheClockBitDoes) {
    // Locking leaves the bus number pending, so the SetTime below has more than its own part to
    // draw.
    Model.SetLocked(true);
    Model.SetBusNo(5);
    Model.SetLocked(false);
    Model.SetTime("12:34"); // draws the pending bus number too, quietly
    EXPECT_EQ(ChangeCalls, 0);
    EXPECT_EQ(Model.Changes(), 0);
    EXPECT_TRUE(Picture(Surface, 0, 0, 167, 31).find('#') != std::string::npos);
    // SetTime takes the handler away while it draws and puts it back afterwards. The pending bus
    // number drawn in that span is therefore not reported either, although its bit is cleared.
    ASSERT_TRUE(static_cast<bool>(Model.OnChange)); // handler is back

    Model.Refresh(jpTime);
    EXPECT_EQ(ChangeCalls, 1);
    EXPECT_EQ(ChangesSeen, jpTime);
}

// A part without a region counts as done: its bit is cleared and no error is raised. The time is
// stored all the same.
TEST_F(ModelTest, LayoutWithoutAClockRegionStoresTheTimeAndSkipsThePart) {
    Layout other;
    AddRegion(other, "BusNo", "12,0,0,0,23,15,1,1,2,0,%s");
    Model.SetConfig(&other);
    Model.SetTime("12:34");
    EXPECT_EQ(Model.TimeText(), "12:34");
    EXPECT_EQ(Model.Changes(), 0);
    EXPECT_EQ(Picture(Surface, 0, 0, 191, 31), Picture(ReferenceBoard(), 0, 0, 191, 31));
}

// --- ready list -------------------------------------------------------------

struct ParseCase {
    std::string Text;
    // Slots that get no number hold 0.
    std::array<uint16_t, 3> Numbers;
};

class ReadyListParsing : public ModelTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ReadyListParsing, KeepsTheTextAndReadsAtMostThreeNumbers) {
    const ParseCase& c = GetParam();
    Model.SetReadyList(c.Text);
    EXPECT_EQ(Model.ReadyList(), c.Text);
    EXPECT_EQ(Model.ReadyNumbers(), c.Numbers);
}

// An empty item ends the reading without an error, so "12;;34" gives only 12 and the 34 is not
// read. Blanks around a number are ignored. A number too big for 16 bits wraps: 70000 - 65536 =
// 4464.
INSTANTIATE_TEST_SUITE_P(Table, ReadyListParsing,
                         ::testing::Values(ParseCase{"12;34;", {12, 34, 0}},
                                           ParseCase{"1;2;3;4", {1, 2, 3}},
                                           ParseCase{"12;;34", {12, 0, 0}},
                                           ParseCase{" 7 ; 8\t", {7, 8, 0}},
                                           ParseCase{"70000", {4464, 0, 0}}, // low 16 bits
                                           ParseCase{"5;17;230", {5, 17, 230}}));

struct BadListCase {
    std::string Text;
    std::array<uint16_t, 3> Numbers; // slots read before the bad item
    // An item made only of blanks raises this error, while a truly empty one, as in "12;;34",
    // merely ends the reading.
    bool EmptyItem;                  // "Lista liczb jest pusta", else a conversion error
};

class ReadyListErrors : public ModelTest, public ::testing::WithParamInterface<BadListCase> {};

// The numbers are written while the text is being read, but the text and the bit change only once
// reading has succeeded. After an error the slots hold the start of the rejected list while
// ReadyList() still returns the old text.
TEST_P(ReadyListErrors, RaiseAndLeaveTextBitsAndDrawingAlone) {
    const BadListCase& c = GetParam();
    Model.SetReadyList("11;22;33");
    const int calls = ChangeCalls;
    const std::string before = Picture(Surface, 0, 0, 191, 31);
    if (c.EmptyItem) {
        try {
            Model.SetReadyList(c.Text);
            FAIL() << "no error";
        } catch (const ConvertError&) {
            FAIL() << "conversion error instead of the empty item error";
        } catch (const BoardError& e) {
            EXPECT_STREQ(e.what(), "Lista liczb jest pusta");
        }
    } else {
        EXPECT_THROW(Model.SetReadyList(c.Text), ConvertError);
    }
    // With "5;abc;7" the result is 5, 0, 0 and not 5, 22, 33: the old numbers are gone even though
    // the old text stays.
    EXPECT_EQ(Model.ReadyNumbers(), c.Numbers);
    EXPECT_EQ(Model.ReadyList(), "11;22;33");
    EXPECT_EQ(Model.Changes(), 0);
    EXPECT_EQ(ChangeCalls, calls);
    EXPECT_EQ(Picture(Surface, 0, 0, 191, 31), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadyListErrors,
                         ::testing::Values(BadListCase{"5;abc;7", {5, 0, 0}, false},
                                           BadListCase{"x", {0, 0, 0}, false},
                                           BadListCase{"5;17; ", {5, 17, 0}, true},
                                           BadListCase{" ;5", {0, 0, 0}, true}));

TEST_F(ModelTest, ReadyListFourthBadItemIsNeverRead) {
    // Only the first three items are numbers of the list; a fourth may be anything.
    Model.SetReadyList("1;2;3;abc");
    EXPECT_EQ(Model.ReadyList(), "1;2;3;abc");
}

enum class JobAction { Move, Erase };

struct ActionCase {
    std::string List;
    uint16_t Bus;
    JobAction Action;
    std::string Text; // the list after the action
    std::array<uint16_t, 3> Numbers;
    // Whether the action marks the ready list as changed.
    bool Marks;
};

class ReadyListActions : public ModelTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ReadyListActions, MoveAndEraseFollowTheThreeSlotRules) {
    const ActionCase& c = GetParam();
    Model.SetReadyList(c.List);
    // Locked only after the list is set, so the list's own bit is already drawn and cleared. From
    // here on a bit raised by the action stays visible in Changes().
    Model.SetLocked(true);
    Model.SetBusNo(c.Bus);
    // SetBusNo supplies the bus that Move takes and marks its own part, so that bit is masked out
    // of the comparison.
    const int32_t before = Model.Changes() & ~jpBusNo;
    if (c.Action == JobAction::Move)
        Model.MoveToReadyList();
    else
        Model.EraseFromReadyList(c.Bus);
    EXPECT_EQ(Model.ReadyList(), c.Text);
    EXPECT_EQ(Model.ReadyNumbers(), c.Numbers);
    EXPECT_EQ((Model.Changes() & ~jpBusNo) != before, c.Marks);
    EXPECT_EQ(Model.Changes() & jpReadyList, c.Marks ? jpReadyList : 0);
}

// Both actions work on the three numbers and rebuild the text from them. With "1;2;3;4" the 4 was
// never a number: adding 9 to 1, 2, 3 pushes out the 1, giving "2;3;9", and the 4 disappears from
// the text. Bus 0 stands for no bus and is not added.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadyListActions,
    ::testing::Values(
        // Move: the bus goes to the end; a fourth one pushes the oldest out.
        ActionCase{"11;22;33", 44, JobAction::Move, "22;33;44", {22, 33, 44}, true},
        ActionCase{"11;22;33", 22, JobAction::Move, "11;33;22", {11, 33, 22}, true},
        ActionCase{"11;22;33", 11, JobAction::Move, "22;33;11", {22, 33, 11}, true},
        ActionCase{"", 5, JobAction::Move, "5", {5, 0, 0}, true},
        ActionCase{"5", 7, JobAction::Move, "5;7", {5, 7, 0}, true},
        ActionCase{"5;7", 5, JobAction::Move, "7;5", {7, 5, 0}, true},
        ActionCase{"5", 5, JobAction::Move, "5", {5, 0, 0}, true}, // still redrawn
        ActionCase{"1;2;3;4", 9, JobAction::Move, "2;3;9", {2, 3, 9}, true},
        ActionCase{"11;22", 0, JobAction::Move, "11;22", {11, 22, 0}, false},
        // Erase: the others move up; a bus not in the list changes nothing.
        ActionCase{"11;22;33", 22, JobAction::Erase, "11;33", {11, 33, 0}, true},
        ActionCase{"11;22;33", 11, JobAction::Erase, "22;33", {22, 33, 0}, true},
        ActionCase{"11;22;33", 33, JobAction::Erase, "11;22", {11, 22, 0}, true},
        ActionCase{"5", 5, JobAction::Erase, "", {0, 0, 0}, true},
        ActionCase{"11;22;33", 44, JobAction::Erase, "11;22;33", {11, 22, 33}, false}),
    [](const auto& info) {
        const ActionCase& c = info.param;
        std::string name = (c.Action == JobAction::Move ? "Move" : "Erase") +
                           std::to_string(c.Bus) + "From" + c.List;
        // GoogleTest accepts only letters, digits and underscores here, so the semicolons go. The
        // cast is needed because isalnum is undefined for negative char values.
        std::erase_if(name, [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); });
        // Without semicolons different lists could give the same name; the index keeps names
        // unique. The first case becomes "Move44From1122330".
        return name + std::to_string(info.index);
    });

// The table above checks bits on a locked model. Here the model is unlocked, so a bit raised by
// mistake would be drawn and reported at once.
TEST_F(ModelTest, ErasingABusNotInTheListDrawsNothing) {
    Model.SetReadyList("11;22");
    const int calls = ChangeCalls;
    Model.EraseFromReadyList(44);
    EXPECT_EQ(ChangeCalls, calls);
}

// --- layout binding ---------------------------------------------------------

TEST_F(ModelTest, FindRegionReturnsTheFirstExactMatch) {
    Layout other;
    // Numbers three to six of a region line are its left, top, right and bottom. The two regions
    // differ in their left column, 0 against 50, which shows which one was found.
    AddRegion(other, "Job1", "0,0,0,0,10,7,1,0,2,0,%s");
    AddRegion(other, "Job1", "0,0,50,0,60,7,1,0,2,0,%s");
    Model.SetConfig(&other);
    ASSERT_NE(Model.FindRegion("Job1"), nullptr);
    EXPECT_EQ(Model.FindRegion("Job1")->Frame().X, 0);
    EXPECT_EQ(Model.FindRegion("job1"), nullptr); // case-sensitive
    EXPECT_EQ(Model.FindRegion("Job"), nullptr);
}

TEST_F(ModelTest, MissingFontFilesAreSkippedAndTheLaterOnesMoveUp) {
    Layout other;
    AddRegion(other, "Job1", "24,0,24,0,167,7,1,0,2,0,%s"); // font 0: now the digits
    // A region's font number counts the fonts actually loaded, not the file entries. The missing
    // file takes no slot, so the digit font becomes 0 and the text font 1.
    other.FontFiles = {(Dir.Path() / "missing.fnt").string(), Config.FontFiles[1],
                       Config.FontFiles[0]};
    Model.SetConfig(&other);
    ASSERT_EQ(Model.Fonts().size(), 2u);
    EXPECT_EQ(Model.Fonts()[0]->Height(), 10);
    EXPECT_EQ(Model.Fonts()[1]->Height(), 8);
    Model.SetJob1("12");
    ReferenceBoard expected;
    // The digit font has 10 rows but the region ends at row 7, so the lowest two rows are cut.
    expected.Text(DigitFont, 24, 0, 167, 7, false, "12");
    ExpectBoard(expected);
}

TEST_F(ModelTest, BadFontFileRaisesTheFormatErrorAndStopsLoading) {
    Layout other;
    AddRegion(other, "QTitle", "0,0,0,16,167,23,1,0,2,0,%s");
    std::vector<uint8_t> bad = TextFont.FntBytes();
    bad[0] = 0x00;
    bad[1] = 0x03; // version 3.00
    other.FontFiles = {Config.FontFiles[0], Dir.Write("bad.fnt", bad), Config.FontFiles[1]};
    try {
        Model.SetConfig(&other);
        FAIL() << "no error";
    } catch (const BoardError& e) {
        // rfind with position 0 tests whether the message starts with the format error, so further
        // text may follow it.
        EXPECT_EQ(std::string(e.what()).rfind(RasterFont::FormatError, 0), 0u) << e.what();
    }
    // The new layout is already in place when font loading fails; the error does not bring the old
    // one back.
    EXPECT_EQ(Model.Config(), &other);
    EXPECT_EQ(Model.Fonts().size(), 2u); // the failed font stays, the third is not loaded
    // The regions belong to the new layout all the same.
    EXPECT_EQ(Model.FindRegion("BusNo"), nullptr);
    // The title is a plain line and needs no font, and the bus number has no region here, so this
    // refresh works after the failed load.
    Model.Refresh(jpQueueTitle | jpBusNo);
    EXPECT_TRUE(Surface.Bitmap().GetDot(0, 19));
}

TEST_F(ModelTest, BindingTheSameLayoutAgainLoadsNothing) {
    const RasterFont* first = Model.Fonts()[0].get();
    Model.SetConfig(&Config);
    EXPECT_EQ(Model.Fonts()[0].get(), first);
}

// --- a region naming a font that is not there --------------------------------

class FontIndexTest : public ContentFixture {}; // binds in the test, after SetRegion

TEST_F(FontIndexTest, MissingFontRaisesWhenDrawnAndKeepsTheEarlierPartsAndAllBits) {
    // The last number before the format is the font index. Only two fonts are loaded, so 7 is out
    // of range, but binding accepts it and the error comes when the part is drawn.
    SetRegion("Job2", "26,8,24,8,167,15,1,0,2,7,%s");
    Bind();
    // Unlocked, SetJob2 would already raise the error, before the refresh under test.
    Model.SetLocked(true);
    Model.SetBusNo(17);
    Model.SetJob1("abc");
    Model.SetJob2("abc");
    Model.SetReadyList("5");
    Model.SetLocked(false);
    // On a lit board a cleared region shows up dark, so cleared parts can be told from untouched
    // ones.
    LightAll();
    try {
        Model.Refresh(jpAllButTime);
        FAIL() << "no error";
    } catch (const ListIndexError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("(7)"), std::string::npos) << message;
        EXPECT_NE(message.find("Job2"), std::string::npos) << message;
    }
    EXPECT_EQ(ChangeCalls, 0);
    // Bits are cleared only after a complete drawing. Even the parts drawn before the error stay
    // marked, so the next refresh draws them again.
    EXPECT_EQ(Model.Changes(), jpAllButTime);

    ReferenceBoard expected;
    expected.Fill(0, 0, 191, 31, true);
    expected.Fill(0, 0, 23, 15, false); // bus number drawn
    expected.Text(DigitFont, 7, 0, 23, 15, false, "17");
    expected.Fill(24, 0, 167, 7, false); // job line 1 drawn
    expected.Text(TextFont, 24, 0, 167, 7, false, "abc");
    expected.Fill(24, 8, 167, 15, false); // job line 2 cleared, then the error
    ExpectBoard(expected);                // ready list and the rest untouched
}

TEST_F(FontIndexTest, SetTimeRestoresTheHandlerWhenDrawingFails) {
    SetRegion("Time", "84,8,0,0,167,31,1,1,2,9,%s");
    Bind();
    EXPECT_THROW(Model.SetTime("12:34"), ListIndexError);
    EXPECT_TRUE(static_cast<bool>(Model.OnChange));
    // The time stays marked after the error, as in a failed Refresh.
    EXPECT_EQ(Model.Changes(), jpTime);
}

// For bus number 0 the region is only cleared and no text is drawn, so the bad font index 9 is not
// looked up until a real number is set.
TEST_F(FontIndexTest, BusNumberZeroNeedsNoFont) {
    SetRegion("BusNo", "12,0,0,0,23,15,1,1,2,9,%s");
    Bind();
    Model.Refresh(jpBusNo);
    EXPECT_EQ(ChangeCalls, 1);
    EXPECT_THROW(Model.SetBusNo(3), ListIndexError);
}

// --- regions that do not fit the board ---------------------------------------

TEST_F(ModelTest, FramesOutsideOrInvertedDrawNothingAndNeverFail) {
    Layout other;
    AddRegion(other, "BusNo", "0,0,300,0,320,15,1,1,2,0,%s");    // right of the board
    // "abc" is 12 dots wide, so starting at column -20 it ends before column 0.
    AddRegion(other, "Job1", "0,0,-20,-5,40,7,1,0,2,0,%s");      // starts above/left
    // The ready numbers start 4 columns right of the region's left, at 104, already past its right
    // edge at 90.
    AddRegion(other, "RList", "0,0,100,0,90,31,1,0,2,0,%s");     // Right < Left
    AddRegion(other, "QTitle", "0,0,150,16,400,100,1,0,2,0,%s"); // passes the edges
    // The fonts are needed because the text parts look theirs up when drawn; without them the
    // setters below would raise an index error.
    other.FontFiles = Config.FontFiles;
    Model.SetConfig(&other);
    Model.SetBusNo(5);
    Model.SetJob1("abc");
    Model.SetReadyList("1;2;3");
    Model.Refresh(jpQueueTitle);
    ReferenceBoard expected;
    expected.Fill(150, 19, 191, 20, true); // the title line, cut at the board's edge
    ExpectBoard(expected);
}

} // namespace
