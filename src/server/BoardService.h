#pragma once
// The program without its windows: the board engine, the command server and
// who may use it, the command execution, the event log, the table status,
// the status page and the settings. A headless run uses it alone; the tool
// window drives the same object and adds controls, boxes and a tray icon.

#include "ClientEncoding.h"
#include "CommandDispatcher.h"
#include "CommandOperations.h"
#include "CommandServer.h"
#include "EventLog.h"
#include "GeneralSettings.h"
#include "LocalClock.h"
#include "ServiceNotifier.h"
#include "StatusService.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ledboard {

class BoardEngine;
class IniFile;
class LimitedLog;

struct ServiceSetup {
    std::string SettingsFileName; // "<exe>.INI" or --settings
    std::string LogFileName;      // "<exe>.log" or --log
    // Every log line also goes to standard error (headless runs).
    bool LogToStderr = false;
    // The status server's port over the settings' (-1: the settings decide).
    int StatusPort = -1;
    // Warnings about the command line, logged at the start.
    std::vector<std::string> StartWarnings;
    // When set, the operations go here and no engine is created (tests).
    CommandOperations* Operations = nullptr;
};

class BoardService : public QObject, public DispatchHost {
    Q_OBJECT
public:
    explicit BoardService(ServiceSetup setup, QObject* parent = nullptr);
    // Shuts down (saving the settings) unless that has been done.
    ~BoardService() override;

    // Listens on the configured port, opens the log, logs the start and any
    // settings value that cannot be used, starts the status page and the
    // engine. Once it listens, a service manager hears that the program is
    // ready, and the watchdog is petted while the display thread makes progress.
    // Returns why the command port could not be bound (logged), empty when
    // it listens.
    std::string Start();
    // Stops serving, ends the display thread (the board keeps its picture),
    // saves the settings once unless told not to, logs the stop and closes
    // the log. With windows, `writeWindows` writes what is saved instead,
    // their positions and zoom included. Runs once.
    void Shutdown(bool saveSettings = true, const std::function<void(IniFile&)>& writeWindows = {});

    // DispatchHost.
    void SetStatusText(const std::string& text) override;
    int32_t UseTable() const override;
    void UpdateTableStatus(int32_t table, const std::string& line) override;
    void LogEvent(const std::string& message) override;
    // A line of the log (and the journal) with its priority.
    void Log(const std::string& message, LogPriority priority);
    // What `systemctl status` shows: the link's state and its port.
    std::string LinkStatusText() const;

    // One received command line (program text, without CR LF).
    void HandleCommandLine(const std::string& line);

    BoardEngine* Engine() const { return FEngine.get(); }
    CommandOperations& Operations() const { return *FOperations; }
    CommandServer& Server() { return FServer; }
    const CommandServer& Server() const { return FServer; }
    EventLog& Log() { return FLog; }
    TableStatusList& TableStatus() { return FTableStatus; }
    const GeneralSettings& Settings() const { return FSettings; }
    const ServiceSetup& Setup() const { return FSetup; }
    StatusService& Status() { return *FStatus; }
    ServiceNotifier& Notifier() { return FNotifier; }
    bool Listening() const { return FServer.IsListening(); }

    // Hooks for a window, all on the main thread.
    std::function<void(const std::string& text)> OnStatusText;
    std::function<int32_t()> OnUseTable;
    std::function<void()> OnTableStatusChanged;
    // What a window shows in a box (already logged): an error of the
    // engine or the log, or a notice of the layout layer. `title` may be
    // empty; both texts are Windows-1250. What comes up before Start is
    // kept and handed over by Start, once the window has set its hooks.
    enum class NoticeKind { Information, Error };
    std::function<void(NoticeKind kind, const std::string& title, const std::string& message)>
        OnNotice;
    // A client connection's or the listener's error (already logged).
    std::function<void(const std::string& message)> OnServerError;

private:
    void ConnectServer();
    void ApplyClientSettings();
    void CreateEngine();
    void FeedStatus();
    void Report(NoticeKind kind, const std::string& title, const std::string& message);
    void ServerError(const std::string& message, LogPriority priority);
    // The start's line naming the files, ports, device and status page.
    std::string ServingLine() const;

    ServiceSetup FSetup;
    GeneralSettings FSettings;
    StatusSettings FStatusSettings;
    std::vector<std::string> FUnusableValues; // logged at the start
    std::unique_ptr<BoardEngine> FEngine;
    std::unique_ptr<BoardRequests> FRequests;
    std::unique_ptr<CommandOperations> FOwnOperations;
    CommandOperations* FOperations = nullptr;
    std::unique_ptr<CommandDispatcher> FDispatcher;
    CommandServer FServer;
    EventLog FLog;
    TableStatusList FTableStatus;
    LocalClock FStatusClock; // the time of the table status, read with every line
    LimitedLog* FRefusalLog = nullptr;
    ClientEncoding FClientEncoding = ClientEncoding::Windows1250;
    std::unique_ptr<StatusService> FStatus;
    ServiceNotifier FNotifier;
    struct KeptNotice {
        NoticeKind Kind;
        std::string Title;
        std::string Message;
    };
    std::vector<KeptNotice> FKeptNotices;
    bool FStarted = false;
    bool FShutDown = false;
};

} // namespace ledboard
