#pragma once
// The tool window: the application's main window. It owns the board window,
// the TCP command server, the event log, the table status list and the tray
// icon, and doubles as a manual test panel for every board command.

#include "ClientEncoding.h"
#include "CommandDispatcher.h"
#include "CommandOperations.h"
#include "CommandServer.h"
#include "EventLog.h"
#include "LocalClock.h"
#include "ToolWindowSettings.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
namespace ledboard {

class BoardWindow;
class LimitedLog;
class StatusService;

// Where the tool window finds its files and its board.
struct ToolWindowSetup {
    std::string ExecutablePath;   // names the tray hint
    std::string SettingsFileName; // "<exe>.INI"
    std::string LogFileName;      // "<exe>.log"
    // When set, the operations go here and no board window is created.
    CommandOperations* Operations = nullptr;
    // Quiet mode: no message boxes for connection, listener and port errors.
    std::function<bool()> Quiet;
    // --status-port: the status server's port over the settings' (-1: the settings decide).
    int StatusPort = -1;

    // The files beside the running executable, a board window of its own,
    // quiet mode from the command line.
    static ToolWindowSetup ForThisProgram();
};

class ToolWindow : public QWidget, public DispatchHost {
    Q_OBJECT
public:
    // FormCreate: board window, settings, table status, server, log.
    explicit ToolWindow(ToolWindowSetup setup = ToolWindowSetup::ForThisProgram(),
                        QWidget* parent = nullptr);
    // FormDestroy: settings saved, stop logged, log closed, board window freed.
    ~ToolWindow() override;

    // The six operations (buttons and command lines).
    void ShowJob(int32_t busNo, const std::string& job1, const std::string& job2, int32_t action,
                 bool refreshAll);
    void ShowQueueList(const std::string& text, bool refreshAll);
    void ShowReadyList(const std::string& commaText, bool inverse, bool refreshAll);
    void ClearTable();
    void StartDisplayIdle();
    void SetDisplayTime();

    // One received command line (without CR LF); errors pass to the caller.
    void HandleCommandLine(const std::string& line);
    void UpdateTableStatus(int32_t table, const std::string& line) override;
    void LogEvent(const std::string& message) override;

    // Handlers.
    void FormActivate();
    void Timer1Timer();
    void btnSetJobClick();
    void btnSetReadyListClick();
    void btnSetQueueListClick();
    void btnShowClick();
    void btnSyncClick();
    void btnClearClick();
    void btnHideClick();
    void mmiStayOnTopClick();
    void mmiHideClick();
    void mmiRestoreClick();
    void mmiCloseClick();
    void IdTCPServer1Connect();
    void IdTCPServer1Disconnect();
    void IdTCPServer1Exception(const std::string& message);
    void IdTCPServer1ListenException(const std::string& message);

    const ToolWindowSettings& Settings() const { return FSettings; }
    QString StatusText() const;
    QString LinkStateText() const;
    // The box shown for connection and listener errors (none in quiet mode).
    QMessageBox* ExceptionBox() const;

    // Controls, named as on the form.
    QGroupBox* GroupBox1;
    QLineEdit* edtBusNo;
    QGroupBox* rgAction;
    QButtonGroup* rgActionItems;
    QLineEdit* edtJob1;
    QLineEdit* edtJob2;
    QPushButton* btnSetJob;
    QGroupBox* GroupBox2;
    QCheckBox* chbInverseReadyList;
    QPushButton* btnSetReadyList;
    QLineEdit* edtReadyList;
    QGroupBox* GroupBox3;
    QPushButton* btnSetQueueList;
    QLineEdit* edtQueueList;
    QGroupBox* GroupBox4;
    QPushButton* btnShow;
    QPushButton* btnSync;
    QPushButton* btnClear;
    QGroupBox* GroupBox5;
    QCheckBox* chbRefreshAll;
    QGroupBox* GroupBox6;
    QSpinBox* seUseTable;
    QPushButton* btnHide;
    QStatusBar* StatusBar1;
    QLabel* StatusText1;
    QLabel* LinkStateText1; // the board link, right of the client messages
    QTimer* Timer1;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1;
    QAction* mmiStayOnTop;
    QAction* mmiHide;
    QAction* mmiRestore;
    QAction* mmiClose;

    CommandServer* IdTCPServer1 = nullptr;
    TableStatusList TableStatus;
    EventLog LogStream;
    BoardWindow* Board = nullptr;
    // The status page's server (running when configured).
    StatusService& Status() { return *FStatus; }

signals:
    // The tool window has closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void CreateTrayIcon();
    void LoadSettings();
    void SaveSettings();
    // Allow list, connection limit and client encoding for the server.
    void ApplyClientSettings();
    // The status feed's readers, and the status server when configured.
    void FeedStatus();
    void StartStatusServer();
    void SetStatusText(const std::string& text) override;
    int32_t UseTable() const override;
    bool Quiet() const;
    // The standard error box for an error of a button's operation.
    void ShowError(const std::exception& error);
    void ShowExceptionBox(const std::string& message);
    // Runs a button's operation; its error goes to the error box.
    template <typename F> void Guarded(F&& operation);

    ToolWindowSetup FSetup;
    ToolWindowSettings FSettings;
    std::unique_ptr<BoardRequests> FBoardRequests;
    std::unique_ptr<CommandOperations> FOwnOperations;
    CommandOperations* FOperations = nullptr;
    std::unique_ptr<CommandDispatcher> FDispatcher;
    QPointer<QMessageBox> FExceptionBox;
    bool FClosed = false;
    bool FShownOnce = false;
    ClientEncoding FClientEncoding = ClientEncoding::Windows1250;
    LimitedLog* FRefusalLog;
    LocalClock FStatusClock; // the time of the table status, read with every line
    std::unique_ptr<StatusService> FStatus;
};

} // namespace ledboard
