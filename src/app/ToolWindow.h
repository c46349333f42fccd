#pragma once
// The tool window: the application's main window. It drives the board
// service (engine, command server, log, table status, status page), owns the
// board window and the tray icon, shows the service's errors in boxes that
// never block, and doubles as a manual test panel for every board command.

#include "BoardService.h"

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
class StatusService;

// Where the tool window finds its files and its board.
struct ToolWindowSetup {
    std::string ExecutablePath; // names the tray hint
    // Files, status port, and operations (when set, no board window is created).
    ServiceSetup Service;
    // Quiet mode: no message boxes for connection, listener and port errors.
    std::function<bool()> Quiet;

    // The files beside the running executable, a board window of its own,
    // quiet mode from the command line.
    static ToolWindowSetup ForThisProgram();
};

class ToolWindow : public QWidget {
    Q_OBJECT
public:
    // FormCreate: service (engine, server, log), board window, settings;
    // the service is started (it listens) before the constructor returns.
    explicit ToolWindow(ToolWindowSetup setup = ToolWindowSetup::ForThisProgram(),
                        QWidget* parent = nullptr);
    // FormDestroy: service shut down (settings saved once, stop logged, log
    // closed), board window freed.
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
    void LogEvent(const std::string& message);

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

    const GeneralSettings& Settings() const { return FService->Settings(); }
    BoardService& Service() { return *FService; }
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
    // Gathers table status changes into one hint update: a burst of lines
    // (for any table) converts the hint once, not once per line.
    QTimer* FHintTimer;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* PopupMenu1;
    QAction* mmiStayOnTop;
    QAction* mmiHide;
    QAction* mmiRestore;
    QAction* mmiClose;

    CommandServer* IdTCPServer1 = nullptr; // the service's
    BoardWindow* Board = nullptr;
    // The status page's server (running when configured).
    StatusService& Status() { return FService->Status(); }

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
    void WatchService();
    void LoadSettings();
    void ShowTableStatus();
    void ShowNotice(BoardService::NoticeKind kind, const std::string& title,
                    const std::string& message);
    bool Quiet() const;
    // The standard error box for an error of a button's operation.
    void ShowError(const std::exception& error);
    void ShowExceptionBox(const std::string& message);
    // Runs a button's operation; its error goes to the error box.
    template <typename F> void Guarded(F&& operation);

    ToolWindowSetup FSetup;
    std::unique_ptr<BoardService> FService;
    QPointer<QMessageBox> FExceptionBox;
    bool FClosed = false;
};

} // namespace ledboard
