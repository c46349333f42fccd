// Lines of one connection take effect in their order, also the idle and
// clock requests that run from the event loop: the built program against the
// virtual board, in both update modes. A randomized dispatcher session, sent
// back to back, is checked at every pause against a small model of the
// content of its own, drawn by ledboard-render.
#include "HttpTestClient.h"
#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <random>
#include <sstream>

namespace {

// The frame codes the board got from `from` on ("81", "61", "status", ...).
std::vector<std::string> CodesFrom(const std::vector<std::string>& frames, std::size_t from) {
    std::vector<std::string> codes;
    for (std::size_t i = from; i < frames.size(); ++i) {
        std::istringstream words(frames[i]);
        std::string verdict, code;
        words >> verdict >> code;
        codes.push_back(code);
    }
    return codes;
}

std::string Joined(const std::vector<std::string>& codes) {
    std::string text;
    for (const std::string& code : codes)
        text += (text.empty() ? "" : " ") + code;
    return text;
}

// Regions of the bundled layout whose look does not follow from the content
// alone: the queue title's line pattern and the ready list with its bar.
const QRect QueueTitleRegion(0, 16, 168, 8);
const QRect ReadyListRegion(168, 0, 24, 32);

// `picture` with the dots of `region` dark (band layout, 32 rows).
std::vector<uint8_t> Darkened(std::vector<uint8_t> picture, const QRect& region) {
    for (int x = region.left(); x <= region.right(); ++x)
        for (int y = region.top(); y <= region.bottom(); ++y)
            picture[static_cast<std::size_t>(x / 8 * 32 + y)] &=
                static_cast<uint8_t>(~(0x80 >> (x % 8)));
    return picture;
}

// Which 8-dot bands of `shown` differ from `expected`, as "band:rows" items.
std::string Differences(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& expected) {
    if (shown.size() != expected.size())
        return "has " + std::to_string(shown.size()) + " bytes";
    std::string text;
    for (std::size_t band = 0; band * 32 < shown.size(); ++band) {
        std::string rows;
        for (std::size_t row = 0; row < 32; ++row)
            if (shown[band * 32 + row] != expected[band * 32 + row])
                rows += (rows.empty() ? "" : ",") + std::to_string(row);
        if (!rows.empty())
            text += " " + std::to_string(band) + ":" + rows;
    }
    return text.empty() ? "is as expected" : "differs at band:rows" + text;
}

// The program in `mode` with its status page, against the virtual board.
class ProgramWithStatus : public ::testing::Test {
protected:
    void Start(const char* mode) {
        Run.StartBoard();
        Run.BoardSection = std::string("UpdateMode=") + mode + "\r\n";
        Run.UseStatusPage();
        Run.WriteSettings("UseTable=1\r\n");
        Run.StartProgram();
    }
    QJsonObject Status() const {
        const httptest::Response response = httptest::Get(Run.StatusPort, "/status.json");
        return QJsonDocument::fromJson(QByteArray::fromStdString(response.Body)).object();
    }
    int LinesHandled() const { return Status()["lines_received"].toObject()["total"].toInt(); }
    std::vector<uint8_t> Preview() const {
        const std::string dots = httptest::Get(Run.StatusPort, "/board.bin").Body;
        return {dots.begin(), dots.end()};
    }
    // Sends `lines` in one write and waits until the program has handled them.
    void SendAll(const std::vector<std::string>& lines) {
        Run.Send(lines);
        Sent += static_cast<int>(lines.size());
        ASSERT_TRUE(WaitUntil([&] { return LinesHandled() == Sent; }, 60000));
    }
    // `condition` holds and the board takes no frame for a while. Lines are
    // handled before their frames go out: the board may match for a moment
    // before the frames of the last lines change it, so one match is not
    // enough.
    bool Settled(const std::function<bool()>& condition, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        while (WaitUntil(condition,
                         static_cast<int>(std::max<qint64>(timeoutMs - timer.elapsed(), 0)))) {
            const std::size_t frames = Run.Frames().size();
            QThread::msleep(300);
            if (condition() && Run.Frames().size() == frames)
                return true;
            if (timer.elapsed() > timeoutMs)
                break;
        }
        return false;
    }
    // The board shows `board` and the preview shows `preview` (both outside
    // `ignored`), and no frame changes them right after.
    ::testing::AssertionResult ShowsSettled(std::vector<uint8_t> preview,
                                            std::vector<uint8_t> board,
                                            std::optional<QRect> ignored = {}) {
        auto outside = [&](std::vector<uint8_t> dots) {
            return ignored && dots.size() == 768 ? Darkened(dots, *ignored) : dots;
        };
        preview = outside(preview);
        board = outside(board);
        auto boardShows = [&] { return outside(Run.Picture()); };
        auto previewShows = [&] { return outside(Preview()); };
        auto shows = [&] { return boardShows() == board && previewShows() == preview; };
        if (Settled(shows, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the board " << Differences(boardShows(), board) << "; the preview "
               << Differences(previewShows(), preview);
    }
    ::testing::AssertionResult ShowsSettled(const std::vector<uint8_t>& picture) {
        return ShowsSettled(picture, picture);
    }

    ProgramRun Run;
    int Sent = 0;
};

class LineOrderTest : public ProgramWithStatus, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override { Start(GetParam()); }
};

TEST_P(LineOrderTest, AJobRightAfterTheIdleRequestEndsIdleModeAndStays) {
    const std::vector<uint8_t> first =
        RenderedPicture({"--bus", "7", "--job1", "Linia 5", "--job2", "Peron 3"});
    // A refresh-all draws every part on the preview, as the renderer does.
    SendAll({"CM_UpdateDisplayBitmap;1;Job;7;Linia 5;Peron 3;0;1"});
    ASSERT_TRUE(ShowsSettled(first));
    const std::size_t mark = Run.Frames().size();

    SendAll({"CM_StartDisplayIdle;1", "CM_UpdateDisplayBitmap;1;Job;42;NOWY;KURS;0;0"});
    const std::vector<uint8_t> job =
        RenderedPicture({"--bus", "42", "--job1", "NOWY", "--job2", "KURS"});
    ASSERT_EQ(job.size(), 768u);
    // Idle mode blanked the queue title and the ready list's bar; the job
    // draws only its own parts.
    EXPECT_TRUE(ShowsSettled(Darkened(Darkened(job, QueueTitleRegion), ReadyListRegion)))
        << "job 42 is not on the board and the preview";
    EXPECT_FALSE(Status()["idle"].toBool());
    // The clock the idle request asked for, then the blanking that ends idle
    // mode, then the job.
    const std::vector<std::string> codes = CodesFrom(Run.Frames(), mark);
    ASSERT_GE(codes.size(), 4u) << Joined(codes);
    EXPECT_EQ(Joined({codes.begin(), codes.begin() + 4}), "01 64 61 81") << Joined(codes);
    for (std::size_t i = 4; i < codes.size(); ++i)
        EXPECT_EQ(codes[i], "81") << Joined(codes);
}

TEST_P(LineOrderTest, IdleClearAndAReadyListInOneWriteEndWithTheReadyList) {
    SendAll({"CM_UpdateDisplayBitmap;1;Job;7;Linia 5;Peron 3;1;1",
             "CM_UpdateDisplayBitmap;1;Queue;12 34;0"});
    ASSERT_TRUE(ShowsSettled(RenderedPicture({"--bus", "7", "--job1", "Linia 5", "--job2",
                                              "Peron 3", "--ready", "7", "--queue", "12 34"})));
    const std::size_t mark = Run.Frames().size();

    SendAll({"CM_StartDisplayIdle;1", "CM_ClearTable;1", "CM_UpdateDisplayBitmap;1;Ready;5,6;0;0"});
    const std::vector<uint8_t> ready = RenderedPicture({"--ready", "5,6"});
    ASSERT_EQ(ready.size(), 768u);
    // Idle mode and the clear blanked the queue title.
    EXPECT_TRUE(ShowsSettled(Darkened(ready, QueueTitleRegion)))
        << "the ready list alone is not on the board and the preview";
    EXPECT_FALSE(Status()["idle"].toBool());
    const std::vector<std::string> codes = CodesFrom(Run.Frames(), mark);
    ASSERT_GE(codes.size(), 4u) << Joined(codes);
    EXPECT_EQ(Joined({codes.begin(), codes.begin() + 4}), "01 64 61 81") << Joined(codes);
    for (std::size_t i = 4; i < codes.size(); ++i)
        EXPECT_TRUE(codes[i] == "81" || codes[i] == "80") << Joined(codes);
}

INSTANTIATE_TEST_SUITE_P(Modes, LineOrderTest, ::testing::Values("replay", "latest"),
                         [](const auto& info) { return std::string(info.param); });

// This test's own reading of the command rules: the content (job, ready list
// with the dispatcher's moves and erasures, queue), idle mode, and for the
// preview and the board whether the queue title and the ready list's region
// are drawn. Those two stay dark after idle mode or a clear until their part
// is drawn again; their other looks follow from the content alone.
class ContentModel {
public:
    explicit ContentModel(bool latest) : FLatest(latest) {}

    bool Idle = false;

    void Job(uint32_t bus, const std::string& job1, const std::string& job2, int action,
             bool refreshAll) {
        const std::string before = FReadyText;
        FBus = static_cast<uint16_t>(bus & 0xFFFF);
        FJob1 = job1;
        FJob2 = job2;
        if (action == 1)
            MoveToReady();
        else if (action == 2)
            EraseFromReady(FBus);
        Drawn(FReadyText != before, refreshAll);
    }
    void Ready(const std::vector<uint16_t>& buses, bool refreshAll) {
        const std::string before = FReadyText;
        FReadyText.clear();
        for (const uint16_t bus : buses)
            FReadyText += std::to_string(bus) + ";";
        FReady = {};
        for (std::size_t i = 0; i < buses.size() && i < 3; ++i)
            FReady[i] = buses[i];
        Drawn(FReadyText != before, refreshAll);
    }
    void Queue(const std::string& text, bool refreshAll) {
        FQueue = text;
        Drawn(false, refreshAll);
    }
    void Clear() {
        const bool readyChanged = !FReadyText.empty();
        const bool wasIdle = Idle;
        Empty();
        Drawn(readyChanged, false);
        if (wasIdle)
            return;
        // The clock's region, drawn empty, covers the queue title; the board
        // is blanked and gets the job parts and what changed.
        FPreviewTitle = false;
        FBoardTitle = false;
        if (!readyChanged)
            FBoardReady = FLatest ? std::nullopt : std::optional<bool>(false);
    }
    void StartIdle() {
        // The emptied ready list is drawn with the next picture.
        FReadyOwed = FReadyOwed || !FReadyText.empty();
        Empty();
        Idle = true;
    }
    // A clock tick of the preview has drawn what idle mode left owed.
    void ClockTicked() { FReadyOwed = false; }

    QStringList RenderArguments() const {
        QStringList args{"--bus",  QString::number(FBus),
                         "--job1", QString::fromStdString(FJob1),
                         "--job2", QString::fromStdString(FJob2)};
        QStringList ready;
        for (const uint16_t bus : FReady)
            if (bus != 0)
                ready << QString::number(bus);
        if (!ready.isEmpty())
            args << "--ready" << ready.join(',');
        if (!FQueue.empty())
            args << "--queue" << QString::fromStdString(FQueue);
        return args;
    }
    std::vector<uint8_t> Preview(const std::vector<uint8_t>& rendered) const {
        return Shown(rendered, FPreviewTitle, FPreviewReady);
    }
    std::vector<uint8_t> Board(const std::vector<uint8_t>& rendered) const {
        return Shown(rendered, FBoardTitle, FBoardReady.value_or(true));
    }
    // The ready list's region when its look is not settled by the content:
    // an empty list shows its bar or nothing, as the parts drawn since idle
    // mode or a clear decide (and, on the board, a picture folded with a
    // clear may bring its ready list after the clear).
    std::optional<QRect> Unsettled() const {
        const bool empty =
            std::all_of(FReady.begin(), FReady.end(), [](uint16_t b) { return b == 0; });
        return FBoardReady && !empty ? std::nullopt : std::optional<QRect>(ReadyListRegion);
    }

private:
    // A picture after a change: `readyChanged` marks the ready list part.
    void Drawn(bool readyChanged, bool refreshAll) {
        if (Idle) {
            // Leaving idle mode blanks the preview and the board.
            Idle = false;
            FPreviewTitle = FPreviewReady = FBoardTitle = false;
            FBoardReady = false;
            readyChanged = readyChanged || FReadyOwed;
            FReadyOwed = false;
        }
        if (refreshAll) {
            FPreviewTitle = FPreviewReady = FBoardTitle = true;
            FBoardReady = true;
        } else if (readyChanged) {
            FPreviewReady = true;
            FBoardReady = true;
        }
    }
    void Empty() {
        FBus = 0;
        FJob1.clear();
        FJob2.clear();
        FQueue.clear();
        FReadyText.clear();
        FReady = {};
    }
    // Leading non-empty items of the ready list's text, at most three.
    int ReadyCount() const {
        int count = 0;
        std::size_t from = 0;
        while (count < 3 && from < FReadyText.size() && FReadyText[from] != ';') {
            ++count;
            const std::size_t end = FReadyText.find(';', from);
            if (end == std::string::npos)
                break;
            from = end + 1;
        }
        return count;
    }
    void RebuildReadyText() {
        FReadyText.clear();
        for (std::size_t i = 0; i < FReady.size(); ++i)
            if (FReady[i] != 0 || i == 0)
                FReadyText += (i == 0 ? "" : ";") + std::to_string(FReady[i]);
    }
    // The bus goes to the end of the list; a full list drops its oldest.
    void MoveToReady() {
        if (FBus == 0)
            return;
        int n = ReadyCount();
        const auto at = std::find(FReady.begin(), FReady.end(), FBus);
        if (n == 0) {
            FReady[0] = FBus;
        } else if (at != FReady.end()) {
            std::rotate(at, at + 1, FReady.end());
            FReady[2] = 0;
            FReady[static_cast<std::size_t>(n - 1)] = FBus;
        } else {
            if (n == 3) {
                FReady = {FReady[1], FReady[2], 0};
                n = 2;
            }
            FReady[static_cast<std::size_t>(n)] = FBus;
        }
        RebuildReadyText();
    }
    void EraseFromReady(uint16_t bus) {
        const auto at = std::find(FReady.begin(), FReady.end(), bus);
        if (at == FReady.end())
            return;
        std::rotate(at, at + 1, FReady.end());
        FReady[2] = 0;
        FReadyText.clear();
        for (std::size_t i = 0; i < 2; ++i)
            if (FReady[i] != 0)
                FReadyText += (FReadyText.empty() ? "" : ";") + std::to_string(FReady[i]);
    }
    static std::vector<uint8_t> Shown(std::vector<uint8_t> rendered, bool title, bool ready) {
        if (!title)
            rendered = Darkened(rendered, QueueTitleRegion);
        if (!ready)
            rendered = Darkened(rendered, ReadyListRegion);
        return rendered;
    }

    const bool FLatest;
    uint16_t FBus = 0;
    std::string FJob1, FJob2, FQueue;
    std::string FReadyText; // as the program keeps it: "12;34;" or "12;34"
    std::array<uint16_t, 3> FReady{};
    bool FReadyOwed = false; // marked by idle mode, not yet drawn
    bool FPreviewTitle = true, FPreviewReady = true, FBoardTitle = true;
    std::optional<bool> FBoardReady = true;
};

struct SessionCase {
    const char* Mode;
    unsigned Seed;
};

class RandomOrderSession : public ProgramWithStatus,
                           public ::testing::WithParamInterface<SessionCase> {};

TEST_P(RandomOrderSession, ThePictureMatchesTheModelAtEveryPause) {
    const SessionCase c = GetParam();
    Start(c.Mode);
    std::mt19937 random(c.Seed);
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    const char* texts[] = {"Linia 5", "Linia 12", "Zjazd", "Peron 1", "NOWY", "KURS", ""};
    const uint32_t buses[] = {0, 3, 17, 42, 101, 102, 103, 104, 65536 + 17};
    const char* queues[] = {"", "12 34", "7 12 15", "301 302 303"};
    ContentModel model(std::string(c.Mode) == "latest");
    // A refresh-all first draws every part, as the renderer does.
    SendAll({"CM_UpdateDisplayBitmap;1;Job;0;;;0;1"});
    int lines = 0;
    for (int pause = 0; pause < 30; ++pause) {
        std::vector<std::string> chunk;
        for (int n = 1 + pick(12); n > 0; --n) {
            const int kind = pick(20);
            const bool refreshAll = pick(8) == 0;
            if (kind < 8) {
                const uint32_t bus = buses[pick(9)];
                const std::string job1 = texts[pick(7)], job2 = texts[pick(7)];
                const int action = pick(3);
                chunk.push_back("CM_UpdateDisplayBitmap;1;Job;" + std::to_string(bus) + ";" + job1 +
                                ";" + job2 + ";" + std::to_string(action) + ";" +
                                (refreshAll ? "1" : "0"));
                model.Job(bus, job1, job2, action, refreshAll);
            } else if (kind < 11) {
                std::vector<uint16_t> ready;
                std::string list;
                for (int i = pick(4); i > 0; --i) {
                    ready.push_back(static_cast<uint16_t>(1 + pick(300)));
                    list += (list.empty() ? "" : ",") + std::to_string(ready.back());
                }
                chunk.push_back("CM_UpdateDisplayBitmap;1;Ready;" + list + ";0;" +
                                (refreshAll ? "1" : "0"));
                model.Ready(ready, refreshAll);
            } else if (kind < 14) {
                const std::string queue = queues[pick(4)];
                chunk.push_back("CM_UpdateDisplayBitmap;1;Queue;" + queue + ";" +
                                (refreshAll ? "1" : "0"));
                model.Queue(queue, refreshAll);
            } else if (kind < 16) {
                chunk.push_back("CM_StartDisplayIdle;1");
                model.StartIdle();
            } else if (kind < 17) {
                chunk.push_back("CM_ClearTable;1");
                model.Clear();
            } else if (kind < 18) {
                chunk.push_back("CM_SetDisplayTime;1");
            } else {
                // Another table's line changes nothing here.
                chunk.push_back("CM_UpdateDisplayBitmap;2;Job;55;Obca;Tablica;1;1");
            }
        }
        lines += static_cast<int>(chunk.size());
        SendAll(chunk);
        ASSERT_FALSE(HasFatalFailure()) << "the program did not handle the lines";
        std::string sent;
        for (const std::string& line : chunk)
            sent += "\n  " + line;
        SCOPED_TRACE("pause " + std::to_string(pause) + " after " + std::to_string(lines) +
                     " lines, the last ones:" + sent);
        const auto lastFrames = [&] {
            const std::vector<std::string> frames = Run.Frames();
            std::string text;
            for (std::size_t i = frames.size() > 12 ? frames.size() - 12 : 0; i < frames.size();
                 ++i)
                text += "\n  " + frames[i];
            return text;
        };
        if (model.Idle) {
            // The board shows its own clock, drawn after everything else, and
            // the preview the time of day.
            ASSERT_TRUE(WaitUntil([&] { return Status()["idle"].toBool(); }, 60000));
            const auto idleShown = [&] {
                std::vector<std::string> codes = CodesFrom(Run.Frames(), 0);
                std::erase(codes, std::string("01"));
                return !codes.empty() && codes.back() == "64";
            };
            ASSERT_TRUE(Settled(idleShown, 60000)) << "frames:" << lastFrames();
            const auto lit = [&] {
                const std::vector<uint8_t> dots = Preview();
                return std::any_of(dots.begin(), dots.end(), [](uint8_t b) { return b != 0; });
            };
            ASSERT_TRUE(WaitUntil(lit, 30000)) << "no clock on the preview";
            model.ClockTicked();
            EXPECT_TRUE(idleShown()) << "frames:" << lastFrames();
            EXPECT_TRUE(Status()["idle"].toBool());
            continue;
        }
        const std::vector<uint8_t> rendered = RenderedPicture(model.RenderArguments());
        ASSERT_EQ(rendered.size(), 768u);
        ASSERT_TRUE(ShowsSettled(model.Preview(rendered), model.Board(rendered), model.Unsettled()))
            << "frames:" << lastFrames();
        EXPECT_FALSE(Status()["idle"].toBool());
    }
    EXPECT_EQ(CountContaining(Run.Frames(), "BAD"), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOrderSession,
                         ::testing::Values(SessionCase{"replay", 11}, SessionCase{"replay", 12},
                                           SessionCase{"replay", 13}, SessionCase{"latest", 22},
                                           SessionCase{"latest", 23}),
                         [](const auto& info) {
                             return std::string(info.param.Mode) + "_" +
                                    std::to_string(info.param.Seed);
                         });

} // namespace
