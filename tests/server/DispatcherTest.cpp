// Dispatch of command lines: names, table numbers, kinds, table status.
#include "CommandDispatcher.h"
#include "RecordingOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ledboard;

namespace {

// Stands in for the host that the dispatcher reports to. It keeps the last status text, collects
// log messages and hands table lines to a real TableStatusList, so a test can check each effect of
// a line separately from the operations it triggers.
class FakeHost : public DispatchHost {
public:
    int32_t Table = 1;
    std::string Status;
    std::vector<std::string> Log;
    TableStatusList TableStatus;

    void SetStatusText(const std::string& text) override { Status = text; }
    int32_t UseTable() const override { return Table; }
    // The fixed time makes entries predictable: "CM_ClearTable;3" is stored for table 3 as
    // "CM_ClearTable;3 12:00:00".
    void UpdateTableStatus(int32_t table, const std::string& line) override {
        TableStatus.Update(table, line, "12:00:00");
    }
    void LogEvent(const std::string& message) override { Log.push_back(message); }
};

class DispatcherTest : public ::testing::Test {
protected:
    // Host and Operations must stay declared before Dispatcher: members are initialized in
    // declaration order, and its initializer uses both.
    FakeHost Host;
    RecordingOperations Operations;
    CommandDispatcher Dispatcher{Host, Operations};

    // Clears the recorded calls first, so the result holds just what this line caused. Host is not
    // reset, so its Log and TableStatus carry over from one run to the next within a test.
    std::vector<std::string> Run(const std::string& line) {
        Operations.Calls.clear();
        Dispatcher.Dispatch(line);
        return Operations.Calls;
    }
};

using Calls = std::vector<std::string>;

} // namespace

TEST_F(DispatcherTest, CarriesOutTheFourCommandsForTheServedTable) {
    struct Case {
        std::string line;
        Calls calls;
    };
    // A number field that does not parse becomes 0 and a missing text field becomes empty, while
    // "$11" is read as hexadecimal 17. The table number accepts a leading space (" 1") but no
    // trailing space or line feed. The ready list "12,,x" reaches the operation as text, whereas
    // "12,x" leads to no call.
    const Case cases[] = {
        {"CM_UpdateDisplayBitmap;1;Job;17;Linia 5;Peron 3;1;0",
         {"ShowJob(17,Linia 5,Peron 3,1,0)"}},
        {"CM_UpdateDisplayBitmap;1;Job;abc;A;B;x;1", {"ShowJob(0,A,B,0,1)"}},
        {"CM_UpdateDisplayBitmap;1;Job;65553;A;B;2;1", {"ShowJob(65553,A,B,2,1)"}},
        {"CM_UpdateDisplayBitmap;1;Job;$11", {"ShowJob(17,,,0,0)"}},
        {"CM_UpdateDisplayBitmap;1;Job;5;A;B;7; 1", {"ShowJob(5,A,B,7,0)"}},
        {"CM_UpdateDisplayBitmap;1;Queue;Czekaj\xB9 3;1", {"ShowQueueList(Czekaj\xB9 3,1)"}},
        {"CM_UpdateDisplayBitmap;1;Queue", {"ShowQueueList(,0)"}},
        {"CM_UpdateDisplayBitmap;1;Ready;5,17,230;1;0", {"ShowReadyList(5,17,230,1,0)"}},
        {"CM_UpdateDisplayBitmap;1;Ready;;0;1", {"ShowReadyList(,0,1)"}},
        {"CM_UpdateDisplayBitmap;1;Ready;12,,x;0;0", {"ShowReadyList(12,,x,0,0)"}},
        {"CM_UpdateDisplayBitmap;1;Ready;12,x;0;0", {}},
        {"CM_UpdateDisplayBitmap;1;job;17;A;B;0;0", {}},
        {"CM_UpdateDisplayBitmap;1;Other;17", {}},
        {"CM_UpdateDisplayBitmap;1", {}},
        {"CM_StartDisplayIdle;1", {"StartDisplayIdle()"}},
        {"CM_SetDisplayTime;1;ignored;fields", {"SetDisplayTime()"}},
        {"CM_ClearTable;1", {"ClearTable()"}},
        {"CM_ClearTable; 1", {"ClearTable()"}},
        {"CM_ClearTable;$1", {"ClearTable()"}},
        // Not for this table, or no table number at all.
        {"CM_ClearTable;2", {}},
        {"CM_ClearTable;1 ", {}},
        {"CM_ClearTable;+", {}},
        {"CM_ClearTable", {}},
        {"CM_ClearTable;1\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.calls) << c.line;
    // An unknown kind such as Other, or a line for another table, is dropped without a log entry.
    EXPECT_TRUE(Host.Log.empty());
}

TEST_F(DispatcherTest, EveryNonEmptyLineShowsInTheStatusBar) {
    // None of these lines is carried out, yet each must still replace the status text.
    for (const std::string line : {"CM_ClearTable", "CM_ClearTable;7", "CM_SetDisplayTime;x",
                                   "cm_cleartable;1", "garbage"}) {
        Run(line);
        EXPECT_EQ(Host.Status, line);
    }
    // A marker text shows that the empty line leaves the status alone, rather than setting it to
    // an empty string.
    Host.Status = "before";
    Run("");
    EXPECT_EQ(Host.Status, "before");
    // The two entries come from "cm_cleartable;1" and "garbage"; the other lines start with a
    // known command name, and the empty line adds nothing.
    EXPECT_TRUE(Host.Log.size() == 2);
}

TEST_F(DispatcherTest, UnknownCommandNamesAreLogged) {
    // Names must match exactly: another case, an extra character, a leading space or an empty name
    // before the semicolon all count as unknown.
    const std::vector<std::string> lines = {"cm_cleartable;1", "CM_ClearTable2;1",
                                            " CM_ClearTable;1", "\xFF\xFE\x01", ";1"};
    for (const std::string& line : lines)
        EXPECT_TRUE(Run(line).empty()) << line;
    // Must be an ASSERT, because the loop below indexes Host.Log by the position in lines.
    ASSERT_EQ(Host.Log.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(Host.Log[i], "No command recognized - " + lines[i]);
    Run("");
    EXPECT_EQ(Host.Log.size(), lines.size()); // an empty line is ignored
}

TEST_F(DispatcherTest, TableStatusRecordsEveryTableButOnlyValidNumbers) {
    // Host.Table is 1 here, so lines for tables 3 and 8 are recorded without being carried out.
    // The numbers 9, 0 and "abc" name no table from 1 to 8, and table 2 stays empty because its
    // command name is unknown.
    Run("CM_SetDisplayTime;3");
    Run("CM_UpdateDisplayBitmap;8;Ready;12,x;0;0");
    Run("CM_ClearTable;9");
    Run("CM_ClearTable;0");
    Run("CM_ClearTable;abc");
    Run("cm_cleartable;2");
    EXPECT_EQ(Host.TableStatus.Entry(3), "CM_SetDisplayTime;3 12:00:00");
    EXPECT_EQ(Host.TableStatus.Entry(8), "CM_UpdateDisplayBitmap;8;Ready;12,x;0;0 12:00:00");
    EXPECT_EQ(Host.TableStatus.HintText(),
              "1 - \r\n"
              "2 - \r\n"
              "3 - CM_SetDisplayTime;3 12:00:00\r\n"
              "4 - \r\n"
              "5 - \r\n"
              "6 - \r\n"
              "7 - \r\n"
              "8 - CM_UpdateDisplayBitmap;8;Ready;12,x;0;0 12:00:00\r\n");
}

TEST_F(DispatcherTest, TheServedTableDecidesWhatIsCarriedOut) {
    // The dispatcher is already constructed at this point, so the change takes effect only if it
    // asks the host for the served table again on dispatch.
    Host.Table = 3;
    EXPECT_TRUE(Run("CM_ClearTable;1").empty());
    EXPECT_EQ(Run("CM_ClearTable;3"), Calls{"ClearTable()"});
    EXPECT_EQ(Host.TableStatus.Entry(1), "CM_ClearTable;1 12:00:00");
    EXPECT_EQ(Host.TableStatus.Entry(3), "CM_ClearTable;3 12:00:00");
}

TEST_F(DispatcherTest, AnOperationErrorReachesTheCaller) {
    // The list "12,,x" is used because it gets as far as ShowReadyList; with "12,x" no call is
    // made and nothing could throw.
    Operations.ReadyListError = "Lista liczb jest pusta";
    EXPECT_THROW(Dispatcher.Dispatch("CM_UpdateDisplayBitmap;1;Ready;12,,x;0;0"), BoardError);
}
