/*
 * Routes one command line to the matching board operation. Dispatch compares field 0 with the
 * known names, case included, and hands the whole line to an Exec method. Each Exec method first
 * calls ForThisTable, which reports the line to the host and decides whether the operation runs,
 * so a line for another table still shows up in the status.
 */
#include "CommandDispatcher.h"

#include "CommandProtocol.h"

namespace ledboard {

bool TableStatusList::Update(int32_t table, const std::string& line, const std::string& timeText) {
    if (table < 1 || table > TableCount)
        return false;
    // Tables count from 1 and the array from 0; the range check above keeps the index within 0 to
    // 7.
    FEntries[table - 1] = line + " " + timeText;
    return true;
}

std::string TableStatusList::HintText() const {
    std::string hint;
    for (int i = 1; i <= TableCount; ++i)
        hint += std::to_string(i) + " - " + FEntries[i - 1] + "\r\n";
    return hint;
}

void CommandDispatcher::Dispatch(const std::string& line) {
    if (line.empty())
        return;
    const std::string command = GetParam(line, 0);
    if (command == "CM_UpdateDisplayBitmap")
        ExecUpdateDisplayBitmap(line);
    else if (command == "CM_StartDisplayIdle")
        ExecStartDisplayIdle(line);
    else if (command == "CM_SetDisplayTime")
        ExecSetDisplayTime(line);
    else if (command == "CM_ClearTable")
        ExecClearTable(line);
    else {
        FHost.SetStatusText(line);
        FHost.LogEvent("No command recognized - " + line);
    }
}

// The order matters: the status text is set even when field 1 is no number, and the table status
// is updated before the comparison, so lines for other tables are recorded too.
bool CommandDispatcher::ForThisTable(const std::string& line) {
    FHost.SetStatusText(line);
    const auto table = ReadNumberField(GetParam(line, 1));
    if (!table)
        return false;
    FHost.UpdateTableStatus(*table, line);
    return *table == FHost.UseTable();
}

void CommandDispatcher::ExecUpdateDisplayBitmap(const std::string& line) {
    if (!ForThisTable(line))
        return;
    const std::string kind = GetParam(line, 2);
    if (kind == "Job") {
        // "CM_UpdateDisplayBitmap;3;Job;17;A;B;1;1" shows bus 17 with the texts A and B, moves it
        // to the ready list (action 1) and refreshes all. A missing or unreadable number counts as
        // 0, which as an action means jaNone.
        FOperations.ShowJob(ReadNumberField(GetParam(line, 3)).value_or(0), GetParam(line, 4),
                            GetParam(line, 5), ReadNumberField(GetParam(line, 6)).value_or(0),
                            ReadFlagField(GetParam(line, 7)));
    } else if (kind == "Queue") {
        FOperations.ShowQueueList(GetParam(line, 3), ReadFlagField(GetParam(line, 4)));
    } else if (kind == "Ready") {
        const std::string list = GetParam(line, 3);
        // A list that fails the check leaves the board as it is; only the status from ForThisTable
        // shows that the line came.
        if (IsNumberList(list))
            FOperations.ShowReadyList(list, ReadFlagField(GetParam(line, 4)),
                                      ReadFlagField(GetParam(line, 5)));
    }
}

void CommandDispatcher::ExecStartDisplayIdle(const std::string& line) {
    if (ForThisTable(line))
        FOperations.StartDisplayIdle();
}

void CommandDispatcher::ExecSetDisplayTime(const std::string& line) {
    if (ForThisTable(line))
        FOperations.SetDisplayTime();
}

void CommandDispatcher::ExecClearTable(const std::string& line) {
    if (ForThisTable(line))
        FOperations.ClearTable();
}

} // namespace ledboard
