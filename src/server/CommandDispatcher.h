#pragma once
// Dispatch of one received command line: the command name, the table number
// check, the table status list, and the call of the operation.

#include "CommandOperations.h"

#include <array>
#include <cstdint>
#include <string>

namespace ledboard {

// The last command line and its time of receipt for each table 1..8.
class TableStatusList {
public:
    static constexpr int TableCount = 8;

    // Sets entry `table` to line + " " + timeText; other table numbers are
    // not recorded (false).
    bool Update(int32_t table, const std::string& line, const std::string& timeText);
    const std::string& Entry(int table) const { return FEntries.at(table - 1); }
    // "1 - entry CR LF" ... "8 - entry CR LF": the status bar's hint.
    std::string HintText() const;

private:
    std::array<std::string, TableCount> FEntries;
};

// What a command line may touch on the tool window.
class DispatchHost {
public:
    virtual ~DispatchHost() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual int32_t UseTable() const = 0;
    virtual void UpdateTableStatus(int32_t table, const std::string& line) = 0;
    virtual void LogEvent(const std::string& message) = 0;
};

class CommandDispatcher {
public:
    CommandDispatcher(DispatchHost& host, CommandOperations& operations)
        : FHost(host), FOperations(operations) {}

    // One line without its CR LF. Errors of the operations pass to the caller.
    void Dispatch(const std::string& line);

    void ExecUpdateDisplayBitmap(const std::string& line);
    void ExecStartDisplayIdle(const std::string& line);
    void ExecSetDisplayTime(const std::string& line);
    void ExecClearTable(const std::string& line);

private:
    // Status text, table number, table status; true when this table is served.
    bool ForThisTable(const std::string& line);

    DispatchHost& FHost;
    CommandOperations& FOperations;
};

} // namespace ledboard
