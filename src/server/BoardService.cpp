#include "BoardService.h"

#include "BoardContent.h"
#include "BoardEngine.h"
#include "BoardLink.h"
#include "ClientAccess.h"
#include "ConfigCheck.h"
#include "IniFile.h"
#include "LimitedLog.h"
#include "ServiceSettingsCheck.h"
#include "SettingsFile.h"
#include "StatusService.h"
#include "Utils.h"

#include <QElapsedTimer>
#include <chrono>

namespace ledboard {

namespace {

// A client that reconnects without end must not fill the log.
constexpr int RefusalsLoggedPerInterval = 10;
constexpr std::chrono::minutes RefusalLogInterval{1};

// The engine's three requests, as the operations use them.
class EngineRequests : public BoardRequests {
public:
    explicit EngineRequests(BoardEngine& engine) : FEngine(engine) {}
    BoardContent* Content() override { return FEngine.Content(); }
    void UpdateDisplayBitmap(int32_t mask) override { FEngine.UpdateDisplayBitmap(mask); }
    void StartDisplayIdle() override { FEngine.PostStartDisplayIdle(); }
    void SetDisplayTime() override { FEngine.PostSetDisplayTime(); }

private:
    BoardEngine& FEngine;
};

} // namespace

BoardService::BoardService(ServiceSetup setup, QObject* parent)
    : QObject(parent), FSetup(std::move(setup)), FServer(this),
      FStatus(std::make_unique<StatusService>()) {
    FLog.SetEchoToStderr(FSetup.LogToStderr);
    // Read once for the service's own sections; an unreadable file gives
    // the defaults (the engine, which reads its section itself, reports it).
    IniFile ini = IniFile::FromBytes({});
    try {
        ini = IniFile(FSetup.SettingsFileName);
    } catch (const std::exception&) {
    }
    FSettings.Load(ini);
    FStatusSettings.Load(ini);
    if (FSetup.StatusPort >= 0)
        FStatusSettings.Port = FSetup.StatusPort;
    FUnusableValues = UnreadableValues(ini);
    for (std::string& problem : ServiceSettingsProblems(ini))
        FUnusableValues.push_back(std::move(problem));
    FLog.SetSizeLimit(FSettings.LogSizeLimit);
    // What the layout layer tells (a missing layout file) is logged, and
    // shown by a window when there is one.
    SetInformationHook([this](const std::string& title, const std::string& message) {
        Report(NoticeKind::Information, title, message);
    });

    if (FSetup.Operations) {
        FOperations = FSetup.Operations;
    } else {
        CreateEngine();
    }
    FDispatcher = std::make_unique<CommandDispatcher>(*this, *FOperations);
    ConnectServer();
    FeedStatus();
    UpdateTableStatus(1, "");
    ApplyClientSettings();
}

BoardService::~BoardService() {
    Shutdown();
    SetInformationHook(nullptr);
    // The engine goes first, while the server and the log it reports to are
    // still here; what it says from now on (a port closed at its end) has no
    // log to go to.
    if (FEngine) {
        FEngine->OnLog = nullptr;
        FEngine->SetErrorHook(nullptr);
        FEngine.reset();
    }
}

void BoardService::CreateEngine() {
    FEngine = std::make_unique<BoardEngine>(FSetup.SettingsFileName);
    FEngine->OnLog = [this](const std::string& message, LogPriority priority) {
        Log(message, priority);
    };
    FRequests = std::make_unique<EngineRequests>(*FEngine);
    FOwnOperations = std::make_unique<BoardCommands>(*FRequests);
    FOperations = FOwnOperations.get();
}

void BoardService::ConnectServer() {
    FServer.OnConnect = [this] {
        FStatus->Feed().NoteConnection();
        SetStatusText("Client connected");
    };
    FServer.OnDisconnect = [this] { SetStatusText("Client disconnected"); };
    FServer.OnLine = [this](const std::string& line) {
        HandleCommandLine(ClientLineToProgramText(line, FClientEncoding));
    };
    // A client's connection ending (closed by its peer, mostly) is part of
    // normal work; a port that cannot be listened on is not.
    FServer.OnException = [this](const std::string& message) {
        ServerError("Wystapil wyjatek OnException - " + message, LogPriority::Info);
    };
    FServer.OnListenException = [this](const std::string& message) {
        ServerError("Wystapil wyjatek OnListenException - " + message, LogPriority::Error);
    };
    FRefusalLog = new LimitedLog(
        [this](const std::string& line) { Log(line, LogPriority::Warning); },
        "Refused connections not logged: ", RefusalsLoggedPerInterval, RefusalLogInterval, this);
    FServer.OnRefused = [this](const std::string& message) { FRefusalLog->Log(message); };
    FServer.OnLog = [this](const std::string& message) { LogEvent(message); };
    // Idle and clock requests run from the event loop: a connection's next
    // line waits for them.
    if (BoardEngine* engine = FEngine.get())
        FServer.WorkPending = [engine] { return engine->RequestsPending(); };
}

void BoardService::ApplyClientSettings() {
    // Values that cannot be used are logged at the start with the other
    // settings problems (ServiceSettingsProblems).
    FServer.SetAllowList(ClientAllowList::FromText(FSettings.AllowFrom, nullptr));
    FServer.SetMaxConnections(FSettings.MaxConnections);
    FServer.SetMaxConnectionsPerAddress(FSettings.MaxConnectionsPerAddress);
    const std::string& name = FSettings.ClientEncoding;
    const auto encoding = ClientEncodingFromName(name.empty() ? "windows-1250" : name);
    FClientEncoding = encoding.value_or(ClientEncoding::Windows1250);
}

void BoardService::FeedStatus() {
    StatusFeed& feed = FStatus->Feed();
    feed.BoardName = FStatusSettings.BoardName(FSettings.Port);
    feed.ServedTable = [this] { return UseTable(); };
    feed.OpenConnections = [this] { return FServer.ConnectionCount(); };
    feed.RefusedNotAllowed = [this] { return FServer.Refusals().NotAllowed; };
    feed.RefusedTooMany = [this] { return FServer.Refusals().TooMany; };
    feed.LogLinesLeftOut = [this] {
        return FLog.ClientLinesLeftOut() + (FRefusalLog ? FRefusalLog->LeftOutTotal() : 0);
    };
    feed.RingCapacity = UpdateRing::SlotCount - 1;
    if (!FEngine)
        return;
    BoardEngine* engine = FEngine.get();
    feed.Frame = [engine] { return &engine->Frame().Bitmap().Data(); };
    feed.IdleMode = [engine] { return engine->IdleMode(); };
    feed.Driven = [engine] { return engine->Driven(); };
    feed.PortName = [engine] { return engine->Settings().LEDPortName; };
    feed.PortOpen = [engine] { return engine->ComPort().isOpen(); };
    feed.LinkState = [engine] {
        return std::string(ledboard::LinkStateText(engine->CurrentLinkState()));
    };
    feed.Link = [engine]() -> const BoardLink* { return engine->Link(); };
    feed.Reopens = [engine] { return engine->PortReopens(); };
    feed.RingFill = [engine] { return engine->Ring().WaitingCount(); };
    connect(engine, &BoardEngine::LinkStateChanged, this, [this] {
        FStatus->Feed().NoteLinkChange();
        FStatus->Changed();
    });
}

std::string BoardService::Start() {
    if (FStarted)
        return {};
    FStarted = true;
    // A port that cannot be bound leaves the program without a server, but
    // the log still opens and records why.
    std::string listenError;
    try {
        FServer.Listen(FSettings.Port, ListenAddressFromText(FSettings.ListenAddress));
    } catch (const std::exception& error) {
        listenError = error.what();
    }
    std::string logError;
    try {
        FLog.Open(FSetup.LogFileName);
    } catch (const std::exception& error) {
        logError = error.what();
    }
    LogEvent("*** Program started ***");
    FLog.WriteKept();
    LogEvent(ServingLine());
    for (const std::string& removed :
         SettingsFile(FSetup.SettingsFileName).RemoveStaleTemporaries())
        Log("Removed " + removed + ", left by a settings save that was cut short",
            LogPriority::Warning);
    std::vector<KeptNotice> kept;
    kept.swap(FKeptNotices);
    for (const KeptNotice& notice : kept)
        Report(notice.Kind, notice.Title, notice.Message);
    if (FEngine)
        FEngine->SetErrorHook([this](const std::string& title, const std::string& message) {
            Report(NoticeKind::Error, title, message);
        });
    if (!logError.empty())
        Report(NoticeKind::Error, {}, logError);
    // Said at every start, so that a wrong value is not a silent default.
    for (const std::string& warning : FSetup.StartWarnings)
        Log(warning, LogPriority::Warning);
    for (const std::string& problem : FUnusableValues)
        Log("Settings: " + problem, LogPriority::Warning);
    if (!listenError.empty())
        ServerError("Wystapil wyjatek OnListenException - " + listenError, LogPriority::Error);
    FStatus->Start(FStatusSettings, [this](const std::string& message) { LogEvent(message); });
    if (FEngine)
        FEngine->Start();
    if (listenError.empty()) {
        BoardEngine* engine = FEngine.get();
        // The timer runs on the event loop, so a stuck loop stops the pings
        // as a dead or stuck display thread does.
        FNotifier.Healthy = [engine] { return !engine || engine->DisplayThreadProgressing(); };
        FNotifier.NotifyReady();
        // From now on `systemctl status` shows how the board is.
        FNotifier.NotifyStatus(LinkStatusText());
        if (FEngine)
            connect(FEngine.get(), &BoardEngine::LinkStateChanged, this,
                    [this] { FNotifier.NotifyStatus(LinkStatusText()); });
        FNotifier.StartWatchdog();
    }
    return listenError;
}

void BoardService::Shutdown(bool saveSettings, const std::function<void(IniFile&)>& writeWindows) {
    if (FShutDown)
        return;
    FShutDown = true;
    FNotifier.NotifyStopping();
    FStatus->Stop();
    // No line may be handled any more while the program goes away.
    FServer.OnLine = nullptr;
    FServer.OnException = nullptr;
    FServer.OnConnect = nullptr;
    FServer.OnDisconnect = nullptr;
    FServer.OnListenException = nullptr;
    FServer.CanHandle = nullptr;
    FServer.WorkPending = nullptr;
    FServer.OnRefused = nullptr;
    FServer.OnLog = nullptr;
    FServer.Stop();
    if (FEngine)
        FEngine->EndDisplayThread();

    if (saveSettings) {
        // Only what this run changed, into the file as it is now: a value
        // edited by hand while the program ran stays. One replacement of
        // the whole file: a kill at any moment leaves the old file or the
        // new one.
        const auto writeLoaded = [&](IniFile& ini) {
            GeneralSettings::Save(ini, FSettings.ToolWindowXPos, FSettings.ToolWindowYPos,
                                  FSettings.UseTable);
            if (FEngine)
                FEngine->Settings().WriteSettings(ini);
        };
        const auto writeNow = [&](IniFile& ini) {
            if (writeWindows) {
                writeWindows(ini);
                return;
            }
            GeneralSettings::Save(ini, FSettings.ToolWindowXPos, FSettings.ToolWindowYPos,
                                  UseTable());
            if (FEngine)
                FEngine->WriteSettings(ini);
        };
        const std::string problem =
            SettingsFile(FSetup.SettingsFileName).SaveChanges(writeLoaded, writeNow);
        if (!problem.empty())
            LogEvent(problem);
    }
    FRefusalLog->Flush();
    FLog.ReportAllLeftOut();
    LogEvent("*** Program stopped ***");
    FLog.Close();
}

void BoardService::Report(NoticeKind kind, const std::string& title, const std::string& message) {
    if (!FStarted) {
        FKeptNotices.push_back({kind, title, message});
        return;
    }
    // A box's line breaks are one space in the log's single line.
    std::string line;
    for (const char c : message)
        if (c != '\r' && c != '\n')
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    Log(title.empty() ? line : title + " - " + line,
        kind == NoticeKind::Error ? LogPriority::Error : LogPriority::Info);
    if (OnNotice)
        OnNotice(kind, title, message);
}

void BoardService::ServerError(const std::string& message, LogPriority priority) {
    Log(message, priority);
    if (OnServerError)
        OnServerError(message);
}

void BoardService::SetStatusText(const std::string& text) {
    if (OnStatusText)
        OnStatusText(text);
}

int32_t BoardService::UseTable() const {
    return OnUseTable ? OnUseTable() : FSettings.UseTable;
}

void BoardService::UpdateTableStatus(int32_t table, const std::string& line) {
    const std::string now = FStatusClock.TimeText();
    if (FTableStatus.Update(table, line, now) && OnTableStatusChanged)
        OnTableStatusChanged();
}

void BoardService::LogEvent(const std::string& message) {
    Log(message, LogPriority::Info);
}

void BoardService::Log(const std::string& message, LogPriority priority) {
    // Lines caused by a client share one budget, by kind (the text before
    // " - "), so that flooding clients cannot fill the log.
    const uint64_t connection = FServer.CurrentConnection();
    if (connection != 0)
        FLog.LogLimited(message.substr(0, message.find(" - ")), message, connection, priority);
    else
        FLog.LogEvent(message, priority);
    FStatus->Feed().NoteLog(message);
}

std::string BoardService::ServingLine() const {
    const std::string address =
        FSettings.ListenAddress.empty() ? std::string("every address") : FSettings.ListenAddress;
    std::string board = "board not driven";
    if (FEngine && FEngine->Driven())
        board = "board on " + FEngine->Settings().LEDPortName;
    std::string status = "no status page";
    if (FStatusSettings.Port != 0 && FStatusSettings.Problem().empty())
        status = "status page http://" + FStatusSettings.Address + ":" +
                 std::to_string(FStatusSettings.Port) + "/";
    return "Settings " + FSetup.SettingsFileName + "; log " + FSetup.LogFileName +
           "; commands on " + address + " port " + std::to_string(FSettings.Port) + "; " + board +
           "; " + status;
}

std::string BoardService::LinkStatusText() const {
    if (!FEngine || !FEngine->Driven())
        return "board not driven; commands on port " + std::to_string(FSettings.Port);
    const std::string& port = FEngine->PortName();
    switch (FEngine->CurrentLinkState()) {
    case LinkState::Answering:
        return "board answering on " + port;
    case LinkState::Silent:
        return "board not answering on " + port;
    case LinkState::PortLost:
        return "port " + port + " lost, retrying every 1 to 10 s";
    case LinkState::PortOpen:
    case LinkState::Off:
        break;
    }
    return "port " + port + " open, waiting for the board";
}

void BoardService::HandleCommandLine(const std::string& line) {
    StatusFeed& feed = FStatus->Feed();
    feed.NoteLine(line);
    const bool draws = StatusFeed::Draws(StatusFeed::LineKind(line));
    QElapsedTimer clock;
    clock.start();
    FDispatcher->Dispatch(line);
    if (draws)
        feed.NoteRender(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    FStatus->Changed();
}

} // namespace ledboard
