// The event log file and the tool window's settings.
#include "BoardSettings.h"
#include "ClientLogBudget.h"
#include "EventLog.h"
#include "GeneralSettings.h"
#include "IniFile.h"
#include "LimitedLog.h"
#include "TestHelpers.h"
#include "TestSupport.h"
#include "Utils.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace ledboard;

namespace {

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so callers can read or reopen it at once. Binary mode keeps "\r\n" and high bytes as
// given, and an existing file is overwritten.
void WriteAll(const std::string& fileName, const std::string& bytes) {
    std::ofstream(fileName, std::ios::binary) << bytes;
}

} // namespace

TEST(EventLog, EachRunStartsEmptyAndLinesAreOnDiskAtOnce) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("board.log").toStdString();
    WriteAll(file, "old run\r\n");
    EventLog log;
    log.Open(file);
    EXPECT_EQ(ReadWholeFile(file), "");
    EXPECT_EQ(ReadWholeFile(file + ".1"), "old run\r\n") << "the previous run's log is kept";
    log.LogEvent("*** Program started ***");
    // The letter d is written as \x64 because a plain d is a hex digit and would be taken into the
    // \xF3 escape before it.
    const std::string polish = "No command recognized - \xA3\xF3\x64\x9F;\x01\xFF";
    log.LogEvent(polish);
    // Read while the log is still open: nothing waits in a buffer.
    const std::string bytes = ReadWholeFile(file);
    // The time part is optional because a stamp taken at exactly midnight has the date alone; a
    // run in that second would otherwise fail.
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}( [0-9]{2}:[0-9]{2}:[0-9]{2})?";
    const std::size_t firstEnd = bytes.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    // Just the first line goes through QString, as it is plain ASCII. The second holds bytes that
    // are not valid UTF-8, so it is compared as raw bytes below.
    EXPECT_TRUE(QRegularExpression(
                    QString::fromStdString("^" + stamp + " \\*\\*\\* Program started \\*\\*\\*$"))
                    .match(QString::fromStdString(bytes.substr(0, firstEnd)))
                    .hasMatch())
        << bytes;
    // The received bytes go to the file unchanged, but for control bytes,
    // which are written escaped.
    EXPECT_NE(bytes.find(" No command recognized - \xA3\xF3\x64\x9F;\\x01\xFF\r\n"),
              std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IROTH) << "others may read the log";
    log.Close();
    // A line logged after Close must neither fail nor reach the file, which is compared with the
    // bytes read before closing.
    log.LogEvent("after close");
    EXPECT_EQ(ReadWholeFile(file), bytes);
}

TEST(EventLog, LinesLoggedBeforeOpenFollowTheStartLine) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("board.log").toStdString();
    EventLog log;
    // There is no file yet, so the line is held in memory. The order of calls matters: Open, then
    // the start line, then WriteKept, which puts the held line after the start line.
    log.LogEvent("early");
    log.Open(file);
    log.LogEvent("*** Program started ***");
    log.WriteKept();
    const std::string bytes = ReadWholeFile(file);
    EXPECT_LT(bytes.find("*** Program started ***"), bytes.find("early"));
}

// A log below a plain file: no folder can be made there, not even by root.
std::string UnreachableLog(const QTemporaryDir& dir) {
    const std::string file = dir.filePath("plain").toStdString();
    WriteAll(file, "x");
    return file + "/logs/board.log";
}

TEST(EventLog, AFolderThatCannotHoldTheLogIsAnError) {
    QTemporaryDir dir;
    EventLog log;
    // Open reports the failure by throwing and leaves the log closed, so a caller that catches the
    // error can go on logging without a file.
    EXPECT_THROW(log.Open(UnreachableLog(dir)), BoardError);
    EXPECT_FALSE(log.IsOpen());
    log.LogEvent("dropped: there is no log"); // must not fail
}

TEST(EventLog, NothingPilesUpAfterTheLogCouldNotBeOpened) {
    // The run goes on without a log; what clients send meanwhile must not
    // be held in memory for a file that never comes.
    QTemporaryDir dir;
    const std::string file = dir.filePath("board.log").toStdString();
    EventLog log;
    EXPECT_THROW(log.Open(UnreachableLog(dir)), BoardError);
    // Before the first Open a line is kept for later, but after a failed Open it is dropped. The
    // second Open and WriteKept therefore leave an empty file.
    log.LogEvent("No command recognized - x");
    log.Open(file);
    log.WriteKept();
    EXPECT_EQ(ReadWholeFile(file), "");
}

// A log with a clock the test moves.
class LimitedLogTest : public ::testing::Test {
protected:
    // The clock is replaced before Open so that the per-second budgets run on Now from the start.
    // The lambda captures this, so a test moves time simply by changing Now.
    void SetUp() override {
        File = Dir.filePath("board.log").toStdString();
        Log.NowMs = [this] { return Now; };
        Log.Open(File);
    }
    // Counts occurrences of text in the file. Callers end the text with "\r\n", so each match
    // stands for the end of one log line.
    int Lines(const std::string& text) const {
        const std::string bytes = ReadWholeFile(File);
        int count = 0;
        for (std::size_t at = bytes.find(text); at != std::string::npos;
             at = bytes.find(text, at + 1))
            ++count;
        return count;
    }

    // Declared before Log so that it is destroyed after it: the log closes its file before the
    // folder is removed.
    QTemporaryDir Dir;
    std::string File;
    EventLog Log;
    int64_t Now = 5000;
};

TEST_F(LimitedLogTest, AllConnectionsShareOneBudgetPerKindAndSecond) {
    // Many connections flooding together get no more lines than one would.
    for (uint64_t connection = 1; connection <= 63; ++connection)
        Log.LogLimited("No command recognized", "No command recognized - flood", connection);
    // Another kind has its own budget, so this line gets through although the flood has used up
    // the first kind's lines for this second.
    Log.LogLimited("OnException", "Wystapil wyjatek OnException - gone", 64);
    EXPECT_EQ(Lines("- flood\r\n"), EventLog::LinesPerSecond);
    EXPECT_EQ(Lines("- gone\r\n"), 1);

    // The next second: one line says how many were left out, whoever sent them.
    Now += 1000;
    // The first line of a kind in a new second brings out the left-out count, here 63 minus
    // LinesPerSecond, and is then written itself. That is why the flood count rises by exactly
    // one.
    Log.LogLimited("No command recognized", "No command recognized - flood", 1);
    // The leading space ties the match to the whole number; without it, a count of 3 would also be
    // found in 13.
    EXPECT_EQ(Lines(" " + std::to_string(63 - EventLog::LinesPerSecond) +
                    " more lines of the kind 'No command recognized' left out\r\n"),
              1);
    EXPECT_EQ(Lines("- flood\r\n"), EventLog::LinesPerSecond + 1);
}

TEST_F(LimitedLogTest, WhatIsLeftOutIsCountedAtClose) {
    // The clock stands still, so no new second can bring out the count. Of LinesPerSecond + 3
    // lines, 3 are held back, and Close has to report them.
    for (int i = 0; i < EventLog::LinesPerSecond + 3; ++i)
        Log.LogLimited("OnException", "Wystapil wyjatek OnException - x", 7);
    Log.Close();
    EXPECT_EQ(Lines(" 3 more lines of the kind 'OnException' left out\r\n"), 1);
}

TEST(ClientLogBudget, BoundsLinesOfAllKindsAndCutsLongOnes) {
    std::vector<std::string> written;
    int64_t now = 0;
    // The budget writes through this callback instead of a file, so the test sees each line
    // without a stamp.
    ClientLogBudget budget([&](const std::string& line) { written.push_back(line); });
    budget.NowMs = [&] { return now; };
    // Kinds a client invents (no " - " in its line) count as few kinds, and
    // all kinds together stay within the second's budget.
    for (int i = 0; i < 200; ++i)
        budget.Log("kind " + std::to_string(i % 50), std::string(16384, 'x'));
    EXPECT_EQ(written.size(), static_cast<std::size_t>(ClientLogBudget::LinesPerSecond));
    // Each message has 16384 bytes. The first MaxMessageBytes of them are kept and the suffix
    // gives the number cut off, so a long line cannot fill the log.
    for (const std::string& line : written)
        EXPECT_EQ(line, std::string(ClientLogBudget::MaxMessageBytes, 'x') + "... (" +
                            std::to_string(16384 - ClientLogBudget::MaxMessageBytes) +
                            " more bytes)");
    written.clear();
    now += 1000;
    budget.Log("No command recognized", "No command recognized - short");
    // One left-out line per kind told apart and one for the rest, then the
    // new second's line.
    ASSERT_EQ(written.size(), ClientLogBudget::MaxKinds + 2);
    int leftOut = 0;
    // Stops before the last element, which is the new second's own line. Each earlier line begins
    // with its count, which std::stoi reads up to the first non-digit; together the counts must
    // cover every line held back, whichever kind it was booked under.
    for (std::size_t i = 0; i + 1 < written.size(); ++i)
        leftOut += std::stoi(written[i]);
    EXPECT_EQ(leftOut, 200 - ClientLogBudget::LinesPerSecond);
    // The status page's metric counts the same lines.
    EXPECT_EQ(budget.LeftOutTotal(), static_cast<uint64_t>(leftOut));
    EXPECT_EQ(written.back(), "No command recognized - short");
}

TEST_F(LimitedLogTest, ForgedLineBreaksStayInsideTheirLine) {
    // The zero byte is appended as a character because a string literal passed as a C string would
    // end there, and the "z" behind it would be lost.
    Log.LogEvent(std::string("No command recognized - a\r\n2026-01-01 *** Program stopped ***"
                             "\t\x7F\x1B[2J") +
                 '\0' + "z");
    const std::string bytes = ReadWholeFile(File);
    // The first line break must also be the last two bytes of the file, which proves that the
    // message produced a single line.
    EXPECT_EQ(bytes.find("\r\n"), bytes.size() - 2) << bytes;
    EXPECT_NE(bytes.find("a\\x0D\\x0A2026-01-01 *** Program stopped ***\\x09\\x7F\\x1B[2J\\x00z"),
              std::string::npos)
        << bytes;
}

TEST_F(LimitedLogTest, AFullLogBecomesDotOneAndANewOneStartsWithTheRunsStartLine) {
    Log.SetSizeLimit(300);
    Log.LogEvent("*** Program started ***");
    for (int i = 0; i < 40; ++i)
        Log.LogEvent("line " + std::to_string(i) + std::string(20, '.'));
    const std::string current = ReadWholeFile(File);
    const std::string previous = ReadWholeFile(File + ".1");
    EXPECT_LE(current.size(), 300u);
    EXPECT_LE(previous.size(), 300u);
    EXPECT_NE(current.find("line 39."), std::string::npos);
    // However often the files shift, the run's start stays on disk.
    EXPECT_NE(current.find("*** Program started ***\r\n"), std::string::npos) << current;
    // The file with the highest kept number must exist and hold something, while the next number
    // must not exist: a further shift drops the oldest file instead of adding one.
    EXPECT_NE(ReadWholeFile(File + "." + std::to_string(EventLog::KeptFiles)).size(), 0u);
    EXPECT_FALSE(QFile::exists(
        QString::fromStdString(File + "." + std::to_string(EventLog::KeptFiles + 1))));
    // Nothing lost at the cut: the two files hold consecutive lines.
    EXPECT_NE(previous.find(
                  "line " +
                  std::to_string(std::stoi(current.substr(current.find("line ") + 5)) - 1) + "."),
              std::string::npos)
        << previous << "\n--\n"
        << current;
}

TEST(EventLog, DateTimeTextLeavesOutMidnight) {
    // Only exactly 00:00:00 leaves out the time; one second later it is written in full.
    EXPECT_EQ(EventLog::DateTimeText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              "2024-03-05 14:07:09");
    EXPECT_EQ(EventLog::DateTimeText(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), "2024-03-05");
    EXPECT_EQ(EventLog::DateTimeText(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1))),
              "2024-03-05 00:00:01");
}

TEST(GeneralSettings, MissingFileGivesTheDefaults) {
    QTemporaryDir dir;
    GeneralSettings settings;
    // A missing file is not an error: IniFile then acts as if it had no keys, and each setting
    // falls back to its default.
    settings.Load(IniFile(dir.filePath("none.INI").toStdString()));
    EXPECT_EQ(settings.Port, 5000);
    EXPECT_EQ(settings.ToolWindowXPos, 0);
    EXPECT_EQ(settings.ToolWindowYPos, 0);
    EXPECT_TRUE(settings.HideToolWindow);
    // The board's own defaults: the tool window shows what the board uses.
    EXPECT_EQ(settings.AdresTablicy, 29);
    EXPECT_EQ(settings.TLEDPortCOM, "COM2");
    EXPECT_EQ(settings.UseTable, 1);
    EXPECT_EQ(settings.ListenAddress, "");
    EXPECT_EQ(settings.AllowFrom, "");
    EXPECT_EQ(settings.MaxConnections, 64);
    EXPECT_EQ(settings.ClientEncoding, "");
    EXPECT_EQ(settings.LogSizeLimit, 50LL * 1024 * 1024);
}

TEST(GeneralSettings, LogSizeLimitInMegabytesZeroForNone) {
    struct Case {
        std::string megabytes;
        int64_t bytes;
    };
    // Zero is a valid value and is kept as 0, whereas text that is not a number gives the default
    // of 50 megabytes.
    for (const Case& c : {Case{"1", 1024 * 1024}, Case{"200", 200LL * 1024 * 1024}, Case{"0", 0},
                          Case{"much", 50LL * 1024 * 1024}}) {
        GeneralSettings settings;
        settings.Load(IniFile::FromBytes("[General]\r\nLogSizeLimitMB=" + c.megabytes + "\r\n"));
        EXPECT_EQ(settings.LogSizeLimit, c.bytes) << c.megabytes;
    }
}

TEST(GeneralSettings, ReadsTheAccessSettingsAndHoldsTheConnectionLimitAboveZero) {
    struct Case {
        std::string maxConnections;
        int32_t limit;
    };
    // A limit of 1 is the lowest that is accepted. Zero, negative, non-numeric and empty values
    // all give the default of 64, so a bad entry cannot lock every client out.
    for (const Case& c : {Case{"4", 4}, Case{"1", 1}, Case{"0", 64}, Case{"-5", 64},
                          Case{"many", 64}, Case{"", 64}}) {
        const IniFile ini = IniFile::FromBytes(
            "[General]\r\nListenAddress=127.0.0.1\r\nAllowFrom=192.168.5.0/24, ::1\r\n"
            "MaxConnections=" +
            c.maxConnections + "\r\nClientEncoding=utf-8\r\n");
        GeneralSettings settings;
        settings.Load(ini);
        EXPECT_EQ(settings.MaxConnections, c.limit) << c.maxConnections;
        EXPECT_EQ(settings.ListenAddress, "127.0.0.1");
        // AllowFrom is kept as the text stands in the file, including the space after the comma;
        // loading does not split it.
        EXPECT_EQ(settings.AllowFrom, "192.168.5.0/24, ::1");
        EXPECT_EQ(settings.ClientEncoding, "utf-8");
    }
}

TEST(LimitedLog, LetsAFewLinesThroughPerIntervalAndCountsTheRest) {
    std::vector<std::string> written;
    // Three lines pass per 300 ms interval, and the rest are reported as one line made of the
    // prefix and their count.
    LimitedLog log([&](const std::string& line) { written.push_back(line); }, "left out: ", 3,
                   std::chrono::milliseconds(300));
    for (int i = 0; i < 10; ++i)
        log.Log("refused " + std::to_string(i));
    EXPECT_EQ(written, (std::vector<std::string>{"refused 0", "refused 1", "refused 2"}));
    // The count must arrive without another Log call, so the test waits for it: 10 lines minus the
    // 3 written gives 7.
    ASSERT_TRUE(WaitUntil([&] { return written.size() == 4; }));
    EXPECT_EQ(written.back(), "left out: 7");

    // The next interval lets lines through again; a quiet one reports nothing.
    log.Log("refused 10");
    EXPECT_EQ(written.back(), "refused 10");
    // The condition is never true, so this is a plain wait of 700 ms, longer than two intervals.
    // The size then shows that "refused 10" was followed by no report, since nothing was left out.
    WaitUntil([] { return false; }, 700);
    EXPECT_EQ(written.size(), 5u);

    // Stopping reports what is held back at once.
    for (int i = 0; i < 5; ++i)
        log.Log("late");
    // Of the five late lines three were written and two held back. Flush reports the two and
    // resets the count, so the second Flush adds nothing: 5 + 3 + 1 = 9 lines.
    log.Flush();
    EXPECT_EQ(written.back(), "left out: 2");
    log.Flush();
    EXPECT_EQ(written.back(), "left out: 2");
    EXPECT_EQ(written.size(), 9u);
}

TEST(GeneralSettings, ReadsValuesAndHoldsTheTableWithinOneToEight) {
    struct Case {
        std::string useTable;
        int32_t served;
    };
    // Numbers outside the range move to its nearest end, so 12 becomes 8 and -3 becomes 1. Text
    // that is not a number gives the default 1, and "$3" is read as hexadecimal.
    for (const Case& c : {Case{"12", 8}, Case{"0", 1}, Case{"-3", 1}, Case{"5", 5},
                          Case{"nonsense", 1}, Case{"$3", 3}}) {
        // The section is written "[general]" here and "[General]" in other tests, so section names
        // must be matched without regard to case.
        const IniFile ini =
            IniFile::FromBytes("[general]\r\nPort=6001\r\nToolWindowXPos=40\r\nToolWindowYPos=-"
                               "7\r\nHideToolWindow=0\r\n"
                               "[Tablica LED]\r\nAdresTablicy=29\r\nTLEDPortCOM=com2\r\n"
                               "[Tables]\r\nUseTable=" +
                               c.useTable + "\r\n");
        GeneralSettings settings;
        settings.Load(ini);
        EXPECT_EQ(settings.UseTable, c.served) << c.useTable;
        EXPECT_EQ(settings.Port, 6001);
        EXPECT_EQ(settings.ToolWindowXPos, 40);
        EXPECT_EQ(settings.ToolWindowYPos, -7);
        EXPECT_FALSE(settings.HideToolWindow);
        // The hint takes the program name from the last part of the path, followed by the address
        // and the port name as written in the file.
        EXPECT_EQ(settings.TrayHint("/opt/depot/board"), "board Table address:29 / com2");
    }
}

TEST(GeneralSettings, NonsenseValuesGiveTheDefaults) {
    // Lines end in "\n" alone here, and an empty value counts as nonsense just like "lots" or
    // "maybe".
    const IniFile ini =
        IniFile::FromBytes("[General]\nPort=lots\nToolWindowXPos=\nHideToolWindow=maybe\n[Tablica "
                           "LED]\nAdresTablicy=x\n");
    GeneralSettings settings;
    settings.Load(ini);
    EXPECT_EQ(settings.Port, 5000);
    EXPECT_EQ(settings.ToolWindowXPos, 0);
    EXPECT_TRUE(settings.HideToolWindow);
    // Backslashes separate path parts here too, and the ".exe" ending is removed.
    EXPECT_EQ(settings.TrayHint("C:\\Depot\\board.exe"), "board Table address:29 / COM2");
}

TEST(GeneralSettings, AgreeWithTheBoardOnTheBoardKeys) {
    // Two classes read the same keys, so a default or parsing rule changed in one must be changed
    // in the other. The cases cover absent, valid, non-numeric and empty values.
    for (const char* text : {"", "[Tablica LED]\nAdresTablicy=7\nTLEDPortCOM=/dev/ttyUSB0\n",
                             "[Tablica LED]\nAdresTablicy=x\n", "[tablica led]\nTLEDPortCOM=\n"}) {
        const IniFile ini = IniFile::FromBytes(text);
        GeneralSettings tool;
        tool.Load(ini);
        BoardSettings board;
        board.ReadSettings(ini);
        EXPECT_EQ(tool.AdresTablicy, board.LEDAddress) << text;
        EXPECT_EQ(tool.TLEDPortCOM, board.LEDPortName) << text;
    }
}

TEST(GeneralSettings, SavingKeepsTheRestOfTheFile) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("board.INI").toStdString();
    // The letters a and d are written as \x61 and \x64 because both are hex digits and would
    // otherwise extend the \xB3 escape.
    const std::string before = "; depot board\r\n[Tablica LED]\r\nTLEDPortCOM=COM2\r\n"
                               "TLEDPlikKonfig=C:\\Program Files\\Tablica\\uk\xB3\x61\x64.ini\r\n"
                               "[Tables]\r\nUseTable=12\r\n";
    WriteAll(file, before);
    IniFile ini(file);
    // The table number is held within the range on saving as well, so 12 is stored as 8.
    GeneralSettings::Save(ini, 120, 80, 12);
    const IniFile after(file);
    // The fallback of -1 differs from each expected value, so a key that was not saved fails the
    // check.
    EXPECT_EQ(after.ReadInteger("General", "ToolWindowXPos", -1), 120);
    EXPECT_EQ(after.ReadInteger("General", "ToolWindowYPos", -1), 80);
    EXPECT_EQ(after.ReadInteger("Tables", "UseTable", -1), 8);
    const std::string bytes = ReadWholeFile(file);
    EXPECT_NE(bytes.find("; depot board\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("TLEDPlikKonfig=C:\\Program Files\\Tablica\\uk\xB3\x61\x64.ini\r\n"),
              std::string::npos);
}

// A disk that takes nothing: the run goes on, and standard error hears of
// it once, not once per line.
TEST(EventLog, AFailingWriteIsReportedOnce) {
    if (!QFile::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    QTemporaryDir dir;
    const std::string captured = dir.filePath("stderr").toStdString();
    // Flushes first, so that text already buffered goes to the real standard error and not into
    // the captured file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, which is needed to restore it at the
    // end.
    const int savedStderr = ::dup(STDERR_FILENO);
    const int capture = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Checked before standard error is redirected, so an early return here leaves it untouched.
    ASSERT_GE(capture, 0);
    ::dup2(capture, STDERR_FILENO);
    {
        // The inner scope destroys the log while standard error is still captured, so a message
        // from its destructor would be counted as well.
        EventLog log;
        // Opening this device succeeds, but each write to it fails with "No space left on device",
        // so the error appears on writing and not in Open.
        log.Open("/dev/full");
        for (int i = 0; i < 3; ++i)
            log.LogEvent("line " + std::to_string(i));
    }
    std::fflush(stderr);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(capture);
    const std::string said = ReadWholeFile(captured);
    const std::string expected = "cannot write the log file /dev/full: No space left on device";
    EXPECT_NE(said.find(expected), std::string::npos) << said;
    // The first and last positions are equal only when the message occurs once, although three
    // lines were logged.
    EXPECT_EQ(said.find(expected), said.rfind(expected)) << said;
}
