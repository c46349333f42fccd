// Line cutter and command dispatch, as a client connection drives them: any
// bytes, in pieces of any size, cut into lines, converted from UTF-8 when
// the client encoding says so, dispatched to operations that are recorded.
// Input: byte 0 chooses the encoding (bit 0) and the piece sizes, byte 1 the
// served table, the rest is what the client sends.
#include "ClientEncoding.h"
#include "CommandDispatcher.h"
#include "CommandProtocol.h"
#include "LineCutter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ledboard;

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

class RecordingHost : public DispatchHost {
public:
    explicit RecordingHost(int32_t useTable) : FUseTable(useTable) {}
    void SetStatusText(const std::string&) override {}
    int32_t UseTable() const override { return FUseTable; }
    void UpdateTableStatus(int32_t table, const std::string& line) override {
        Statuses.Update(table, line, "12:00:00");
    }
    void LogEvent(const std::string&) override { ++Logged; }

    TableStatusList Statuses;
    int Logged = 0;

private:
    int32_t FUseTable;
};

class RecordingOperations : public CommandOperations {
public:
    void ShowJob(int32_t, const std::string&, const std::string&, int32_t, bool) override {
        ++Calls;
    }
    void ShowQueueList(const std::string&, bool) override { ++Calls; }
    void ShowReadyList(const std::string& commaText, bool, bool) override {
        ++Calls;
        // Only a list the protocol accepts reaches the model.
        Check(IsNumberList(commaText));
        (void)ReadyListFromCommaText(commaText);
    }
    void ClearTable() override { ++Calls; }
    void StartDisplayIdle() override { ++Calls; }
    void SetDisplayTime() override { ++Calls; }

    int Calls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const ClientEncoding encoding =
        data[0] & 1 ? ClientEncoding::Utf8 : ClientEncoding::Windows1250;
    const std::size_t pieceStep = (data[0] >> 1) + 1;
    const int32_t useTable = 1 + data[1] % 8;
    const std::string stream(reinterpret_cast<const char*>(data) + 2, size - 2);

    RecordingHost host(useTable);
    RecordingOperations operations;
    CommandDispatcher dispatcher(host, operations);
    LineCutter cutter;
    std::string cut; // the lines returned, each with its CR LF put back
    std::size_t fed = 0;
    for (std::size_t piece = 0; fed < stream.size(); ++piece) {
        const std::size_t length = std::min(stream.size() - fed, 1 + (piece * pieceStep) % 61);
        cutter.Append(std::string_view(stream).substr(fed, length));
        fed += length;
        for (;;) {
            std::optional<std::string> line;
            try {
                line = cutter.Next();
            } catch (const LineTooLongError&) {
                // Only a pending line past the limit ends the connection.
                const std::string pending = stream.substr(cut.size(), fed - cut.size());
                const std::size_t end = pending.find("\r\n");
                Check((end == std::string::npos ? pending.size() : end) >
                      LineCutter::MaxLineLength);
                return 0;
            }
            if (!line)
                break;
            Check(line->size() <= LineCutter::MaxLineLength);
            Check(line->find("\r\n") == std::string::npos);
            cut += *line + "\r\n";
            Check(stream.compare(0, cut.size(), cut) == 0);

            const std::string text = ClientLineToProgramText(*line, encoding);
            // One byte per character at most, and nothing that could end a line.
            Check(text.size() <= line->size());
            Check(text.find("\r\n") == std::string::npos ||
                  line->find("\r\n") != std::string::npos);
            const int before = operations.Calls;
            dispatcher.Dispatch(text);
            Check(operations.Calls - before <= 1);
            // An operation runs only for the served table.
            if (operations.Calls > before)
                Check(ReadNumberField(GetParam(text, 1)) == useTable);
        }
        Check(!cutter.HasLine());
        // What waits for its CR LF is within the limit (a CR at its end may
        // be half of the CR LF).
        Check(cutter.Pending() <= LineCutter::MaxLineLength + 1);
    }
    // Everything after the last CR LF is still pending, nothing more.
    Check(cutter.Pending() == stream.size() - cut.size());
    (void)host.Statuses.HintText();
    return 0;
}
