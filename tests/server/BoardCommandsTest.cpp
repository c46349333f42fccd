// The six operations on a real content model bound to the default layout,
// drawing into a plain bitmap; the board window's requests are recorded.
#include "BoardContent.h"
#include "CommandOperations.h"
#include "DotSurface.h"
#include "Layout.h"
#include "Utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ledboard;

namespace {

// Stands in for the board window but lets the real model draw. Masks holds what the commands asked
// for, Drawn what the model then reported as changed, and the two may differ. Job is given the
// addresses of Config and Surface, and its callback captures this, so an object must stay where it
// was built.
class ModelBoard : public BoardRequests {
public:
    Layout Config;
    BoardContent Job;
    BitmapSurface Surface{192, 32};
    std::vector<int32_t> Masks; // redraw requests
    std::vector<int32_t> Drawn; // the parts each drawing covered
    int IdleRequests = 0;
    int TimeRequests = 0;

    ModelBoard() {
        Config.LoadFromIniFile(std::string(LEDBOARD_DATA_DIR) + "/layouts/default.ini");
        Job.SetConfig(&Config);
        Job.Matrix = &Surface;
        // Changes() is read inside the callback, while the model is reporting the drawing it
        // belongs to.
        Job.OnChange = [this](BoardContentBase*) { Drawn.push_back(Job.Changes()); };
    }
    BoardContent* Content() override { return &Job; }
    void UpdateDisplayBitmap(int32_t mask) override {
        Masks.push_back(mask);
        Job.Refresh(mask);
    }
    void StartDisplayIdle() override { ++IdleRequests; }
    void SetDisplayTime() override { ++TimeRequests; }

    // Clears only the recorded masks. The model keeps its content, so the next command is compared
    // with what is already shown; the idle and time counters stay too.
    void Forget() {
        Masks.clear();
        Drawn.clear();
    }
};

class BoardCommandsTest : public ::testing::Test {
protected:
    // Declared before Commands, which is initialised from it.
    ModelBoard Board;
    BoardCommands Commands{Board};
};

} // namespace

TEST_F(BoardCommandsTest, AJobDrawsItsPartsInOneRedraw) {
    // The bus number and both job lines change together, yet a single request carries all three
    // flags.
    Commands.ShowJob(17, "Linia 5", "Peron 3", jaNone, false);
    EXPECT_EQ(Board.Masks, std::vector<int32_t>{jpBusNo | jpJob1 | jpJob2});
    EXPECT_EQ(Board.Drawn, std::vector<int32_t>{jpBusNo | jpJob1 | jpJob2});
    EXPECT_EQ(Board.Job.BusNo(), 17);
    EXPECT_FALSE(Board.Job.Locked());

    // The same again draws nothing; refresh-all draws every part but the clock.
    Board.Forget();
    // The request is still made, but with an empty mask.
    Commands.ShowJob(17, "Linia 5", "Peron 3", jaNone, false);
    EXPECT_EQ(Board.Masks, std::vector<int32_t>{0});
    Board.Forget();
    Commands.ShowJob(17, "Linia 5", "Peron 3", jaNone, true);
    EXPECT_EQ(Board.Masks, std::vector<int32_t>{jpAllButTime});
    EXPECT_EQ(Board.Drawn, std::vector<int32_t>{jpAllButTime});
}

TEST_F(BoardCommandsTest, JobActionsMoveAndEraseTheSixteenBitBusNumber) {
    // 65536 + 17 = 65553 keeps only its low 16 bits, so the job shown and the number moved to the
    // ready list are both 17.
    Commands.ShowJob(65536 + 17, "A", "B", jaMoveToReadyList, false);
    EXPECT_EQ(Board.Job.BusNo(), 17);
    EXPECT_EQ(Board.Job.ReadyNumbers()[0], 17);
    EXPECT_TRUE(Board.Masks.back() & jpReadyList);
    Commands.ShowJob(5, "C", "D", jaMoveToReadyList, false);
    // This job erases its own number, 17, from the list, which leaves 5 in first place.
    Commands.ShowJob(17, "E", "F", jaEraseFromReadyList, false);
    EXPECT_EQ(Board.Job.ReadyNumbers()[0], 5);
    // Bus number 0 with "move" changes the job lines only.
    const std::string before = Board.Job.ReadyList();
    Commands.ShowJob(0, "G", "H", jaMoveToReadyList, false);
    EXPECT_EQ(Board.Job.ReadyList(), before);
    EXPECT_EQ(Board.Job.Job1(), "G");
}

TEST_F(BoardCommandsTest, ReadyListTurnsTheCommaListIntoTheModelsForm) {
    // Spaces around the numbers are dropped and each number, the last included, is followed by a
    // semicolon.
    Commands.ShowReadyList("5, 17 ,230", false, false);
    EXPECT_EQ(Board.Job.ReadyList(), "5;17;230;");
    EXPECT_EQ(Board.Masks.back(), jpReadyList);
    // Only the inverse option changed: not redrawn.
    Board.Forget();
    // Without the spaces the list still comes to the same model text, so the mask is 0 although
    // the inverse option is stored.
    Commands.ShowReadyList("5,17,230", true, false);
    EXPECT_TRUE(Board.Job.ReadyListInverse);
    EXPECT_EQ(Board.Masks, std::vector<int32_t>{0});
}

TEST_F(BoardCommandsTest, AnUnreadableReadyListLeavesTheModelLockedUntilTheNextOperation) {
    Commands.ShowQueueList("Q1", false);
    Board.Forget();
    // The exception leaves the operation before its redraw request, so no mask is recorded and the
    // model stays locked.
    EXPECT_THROW(Commands.ShowReadyList("12,x", false, false), BoardError);
    EXPECT_TRUE(Board.Masks.empty());
    EXPECT_TRUE(Board.Job.Locked());
    // The next successful operation releases the lock and makes exactly one redraw request.
    Commands.ShowQueueList("Q2", false);
    EXPECT_FALSE(Board.Job.Locked());
    EXPECT_EQ(Board.Masks.size(), 1u);
}

TEST_F(BoardCommandsTest, ClearTableMarksTheClockAndAsksForTheBoardClear) {
    Commands.ClearTable();
    // The request names only jpClear. The clock's flag in the drawing below is added by the model,
    // even on a board that was empty already.
    EXPECT_EQ(Board.Masks, std::vector<int32_t>{jpClear});
    ASSERT_EQ(Board.Drawn.size(), 1u);
    EXPECT_TRUE(Board.Drawn[0] & jpTime);
    EXPECT_TRUE(Board.Drawn[0] & jpClear);
    // Fills the job, the ready list and the queue, so that the second clear has content to remove
    // from each.
    Commands.ShowJob(17, "A", "B", jaMoveToReadyList, false);
    Commands.ShowQueueList("Q", false);
    Board.Forget();
    Commands.ClearTable();
    EXPECT_EQ(Board.Job.BusNo(), 0);
    EXPECT_EQ(Board.Job.ReadyList(), "");
    EXPECT_EQ(Board.Job.QueueList(), "");
    EXPECT_EQ(Board.Job.Job1(), "");
    ASSERT_EQ(Board.Drawn.size(), 1u);
    // The mask picks out the flags that must be set; others, such as the clock's, may be set as
    // well without failing the test.
    EXPECT_EQ(Board.Drawn[0] & (jpBusNo | jpJob1 | jpJob2 | jpReadyList | jpQueueList | jpClear),
              jpBusNo | jpJob1 | jpJob2 | jpReadyList | jpQueueList | jpClear);
}

// Both commands reach the board as one call each and ask for no redraw.
TEST_F(BoardCommandsTest, IdleAndClockArePassedOn) {
    Commands.StartDisplayIdle();
    Commands.SetDisplayTime();
    EXPECT_EQ(Board.IdleRequests, 1);
    EXPECT_EQ(Board.TimeRequests, 1);
    EXPECT_TRUE(Board.Masks.empty());
}
