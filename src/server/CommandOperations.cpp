#include "CommandOperations.h"

#include "BoardContent.h"
#include "CommandProtocol.h"

namespace ledboard {

// A setter that throws leaves the model locked and skips the redraw: the
// next operation's unlock and redraw then draw everything marked meanwhile.

void BoardCommands::RequestRedraw(bool refreshAll) {
    FBoard.UpdateDisplayBitmap(refreshAll ? jpAllButTime : FBoard.Content()->Changes());
}

void BoardCommands::ShowJob(int32_t busNo, const std::string& job1, const std::string& job2,
                            int32_t action, bool refreshAll) {
    BoardContent& job = *FBoard.Content();
    const auto bus16 = static_cast<uint16_t>(busNo & 0xFFFF);
    job.SetLocked(true);
    job.SetBusNo(bus16);
    job.SetJob1(job1);
    job.SetJob2(job2);
    if (action == jaMoveToReadyList)
        job.MoveToReadyList();
    else if (action == jaEraseFromReadyList)
        job.EraseFromReadyList(bus16);
    job.SetLocked(false);
    RequestRedraw(refreshAll);
}

void BoardCommands::ShowQueueList(const std::string& text, bool refreshAll) {
    BoardContent& job = *FBoard.Content();
    job.SetLocked(true);
    job.SetQueueList(text);
    job.SetLocked(false);
    RequestRedraw(refreshAll);
}

void BoardCommands::ShowReadyList(const std::string& commaText, bool inverse, bool refreshAll) {
    BoardContent& job = *FBoard.Content();
    const std::string list = ReadyListFromCommaText(commaText);
    job.SetLocked(true);
    job.SetReadyList(list);
    job.ReadyListInverse = inverse;
    job.SetLocked(false);
    RequestRedraw(refreshAll);
}

void BoardCommands::ClearTable() {
    BoardContent& job = *FBoard.Content();
    job.SetLocked(true);
    // The blank first makes sure the clock part is marked even when the
    // time text was empty already.
    job.SetTime(" ");
    job.SetTime("");
    job.SetBusNo(0);
    job.SetJob1("");
    job.SetJob2("");
    job.SetReadyList("");
    job.SetQueueList("");
    job.SetLocked(false);
    FBoard.UpdateDisplayBitmap(jpClear);
}

void BoardCommands::StartDisplayIdle() {
    FBoard.StartDisplayIdle();
}

void BoardCommands::SetDisplayTime() {
    FBoard.SetDisplayTime();
}

} // namespace ledboard
