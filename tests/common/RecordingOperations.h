#pragma once
// Operations that write down each call, to see what a line or a button asked
// for, with its arguments.

#include "CommandOperations.h"
#include "Utils.h"

#include <string>
#include <vector>

using namespace ledboard;

class RecordingOperations : public CommandOperations {
public:
    std::vector<std::string> Calls;
    // When set, the next ShowReadyList throws this text (as the model does
    // for a list it cannot read).
    std::string ReadyListError;

    void ShowJob(int32_t busNo, const std::string& job1, const std::string& job2, int32_t action,
                 bool refreshAll) override {
        Calls.push_back("ShowJob(" + std::to_string(busNo) + "," + job1 + "," + job2 + "," +
                        std::to_string(action) + "," + Flag(refreshAll) + ")");
    }
    void ShowQueueList(const std::string& text, bool refreshAll) override {
        Calls.push_back("ShowQueueList(" + text + "," + Flag(refreshAll) + ")");
    }
    void ShowReadyList(const std::string& commaText, bool inverse, bool refreshAll) override {
        Calls.push_back("ShowReadyList(" + commaText + "," + Flag(inverse) + "," +
                        Flag(refreshAll) + ")");
        if (!ReadyListError.empty())
            throw BoardError(ReadyListError);
    }
    void ClearTable() override { Calls.push_back("ClearTable()"); }
    void StartDisplayIdle() override { Calls.push_back("StartDisplayIdle()"); }
    void SetDisplayTime() override { Calls.push_back("SetDisplayTime()"); }

private:
    static std::string Flag(bool value) { return value ? "1" : "0"; }
};
