// The two update modes of the built program on the UART-timed line at 9600
// baud against the virtual board: `latest` brings a burst to the board in
// fewer bytes, and both end with the board equal to the preview after a long
// random session on a board that now and then leaves a frame unanswered.
#include "ProgramRun.h"

#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

// Bytes on the line of the bitmap frames in `frames` (frame log lines).
std::size_t BitmapBytes(const std::vector<std::string>& frames) {
    std::size_t bytes = 0;
    // Lines without a bitmap entry, or whose size does not parse, add nothing.
    for (const std::string& line : frames) {
        const std::size_t at = line.find("81 bitmap ");
        int width = 0, height = 0;
        // Each row is rounded up to whole bytes, and the rows' bytes are doubled before the fixed
        // 20 is added: a 10x8 bitmap gives (10 + 7) / 8 = 2 bytes a row, 16 in all, so 20 + 32 =
        // 52.
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "81 bitmap %dx%d", &width, &height) == 2)
            bytes += 20 + 2 * static_cast<std::size_t>((width + 7) / 8 * height);
    }
    return bytes;
}

class UpdateModeTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, in derived fixtures too.
    void SetUp() override {
        if (!QFile::exists(LEDBOARD_BIN_DIR "/ledboard-emu"))
            GTEST_SKIP() << "ledboard-emu is not built";
    }
    // The program starts last, once the board, the settings naming the mode and the timed line are
    // set up. `faults` goes to the board as extra options.
    static void StartOnTheLine(ProgramRun& run, const char* mode, const QStringList& faults = {}) {
        run.UseLink();
        run.StartBoard(QStringList{"--baud", "9600"} + faults);
        run.BoardSection = std::string("UpdateMode=") + mode + "\r\n";
        run.WriteSettings("UseTable=1\r\n");
        run.UseUartLine();
        run.StartProgram();
    }
    // Polls for up to two minutes and returns at the first match, so a true result does not show
    // that the picture stays.
    static bool BoardShows(const ProgramRun& run, const std::vector<uint8_t>& picture) {
        return WaitUntil([&] { return run.Picture() == picture; }, 120000);
    }
};

TEST_F(UpdateModeTest, ABurstOfTenMovedJobsReachesTheBoardInFewerBytesWithLatest) {
    std::vector<std::string> burst;
    // The last job decides the preview below: 110 % 7 = 5 and 110 % 3 = 2 give "Linia 5" and
    // "Peron 2", and its ready list names the last three buses. Change the range and the preview
    // must change with it.
    for (int bus = 101; bus <= 110; ++bus)
        burst.push_back("CM_UpdateDisplayBitmap;1;Job;" + std::to_string(bus) + ";Linia " +
                        std::to_string(bus % 7) + ";Peron " + std::to_string(bus % 3) + ";1;0");
    const std::vector<uint8_t> preview = RenderedPicture(
        {"--bus", "110", "--job1", "Linia 5", "--job2", "Peron 2", "--ready", "108;109;110"});
    const std::vector<uint8_t> start =
        RenderedPicture({"--bus", "1", "--job1", "X", "--job2", "Y"});
    // A rendering of the wrong size ends the test here instead of after a long wait for a picture
    // that cannot match.
    ASSERT_EQ(preview.size(), 768u);
    ASSERT_EQ(start.size(), 768u);

    // Indexed like `modes`: replay first, latest second.
    std::size_t bytes[2] = {};
    const char* modes[2] = {"replay", "latest"};
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(modes[m]);
        ProgramRun run;
        StartOnTheLine(run, modes[m]);
        // The refresh-all draws every part on the preview, as the renderer does.
        run.Send({"CM_UpdateDisplayBitmap;1;Job;1;X;Y;0;1"});
        ASSERT_TRUE(BoardShows(run, start));
        // Taken only once the start picture is up, so the frames that drew it stay out of the byte
        // count.
        const std::size_t mark = run.Frames().size();
        run.Send(burst);
        ASSERT_TRUE(BoardShows(run, preview)) << "the board differs from the preview";
        QThread::msleep(2000); // nothing more may follow
        // Catches a late frame that alters the picture after the first match.
        EXPECT_EQ(run.Picture(), preview);
        const auto all = run.Frames();
        bytes[m] = BitmapBytes({all.begin() + static_cast<long>(mark), all.end()});
        // Covers the whole log, the frames before `mark` included.
        EXPECT_EQ(CountContaining(all, "BAD"), 0);
    }
    EXPECT_LT(bytes[1], bytes[0]) << "latest " << bytes[1] << " bytes, replay " << bytes[0];
}

// Adds only the parameter interface, because UpdateModeTest already brings in ::testing::Test;
// TestWithParam would bring in a second one.
class RandomSessionTest : public UpdateModeTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(RandomSessionTest, TheBoardEndsEqualToThePreviewThoughAnswersWentMissing) {
    ProgramRun run;
    // Every ninth answer is left out: the frame arrived, the program cannot know.
    StartOnTheLine(run, GetParam(), {"--drop-every", "9"});
    // The fixed seed gives both modes the same commands within one build; only the timing varies.
    std::mt19937 random(1312);
    // Yields 0 to count - 1; `count` must be above zero.
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    const char* lines[] = {"Linia 5", "Linia 12", "Zjazd", "Peron 1", "Peron 3", ""};
    for (int chunk = 0; chunk < 12; ++chunk) {
        std::vector<std::string> commands;
        for (int n = 1 + pick(4); n > 0; --n) {
            // Two of the four values lead to Job, so about half the commands are jobs, a quarter
            // queues and the rest ready lists or, one time in six, a clear.
            switch (pick(4)) {
            case 0:
            case 1:
                commands.push_back("CM_UpdateDisplayBitmap;1;Job;" + std::to_string(1 + pick(400)) +
                                   ";" + lines[pick(6)] + ";" + lines[pick(6)] + ";" +
                                   std::to_string(pick(3)) + ";" + std::to_string(pick(5) == 0));
                break;
            case 2:
                commands.push_back("CM_UpdateDisplayBitmap;1;Queue;" + std::to_string(pick(99)) +
                                   " " + std::to_string(pick(99)) + ";" +
                                   std::to_string(pick(5) == 0));
                break;
            default:
                commands.push_back(pick(6) == 0 ? "CM_ClearTable;1"
                                                : "CM_UpdateDisplayBitmap;1;Ready;" +
                                                      std::to_string(pick(400)) + "," +
                                                      std::to_string(pick(400)) + ";0;0");
                break;
            }
        }
        run.Send(commands);
        // A pause of 50 to 449 ms lets a new chunk arrive while earlier frames may still be on the
        // slow line.
        QThread::msleep(static_cast<unsigned long>(50 + pick(400)));
    }
    // Values no random command used, so every part changes once more.
    run.Send({"CM_UpdateDisplayBitmap;1;Ready;901,902;0;0",
              "CM_UpdateDisplayBitmap;1;Queue;7 12 15;0",
              "CM_UpdateDisplayBitmap;1;Job;999;Linia 9;Peron 9;0;0"});
    // Must repeat the values of the three closing commands; the ready list takes a semicolon here
    // but a comma in the command.
    const std::vector<uint8_t> preview =
        RenderedPicture({"--bus", "999", "--job1", "Linia 9", "--job2", "Peron 9", "--ready",
                         "901;902", "--queue", "7 12 15"});
    ASSERT_EQ(preview.size(), 768u);
    EXPECT_TRUE(BoardShows(run, preview)) << "the board differs from the preview";
    // Without at least one unanswered frame the session would not have tested the lost-answer case
    // at all.
    EXPECT_GE(CountContaining(run.Frames(), "(no answer)"), 1) << "no answer went missing";
    EXPECT_EQ(CountContaining(run.Frames(), "BAD"), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomSessionTest, ::testing::Values("replay", "latest"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
