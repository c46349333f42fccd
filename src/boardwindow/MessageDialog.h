#pragma once
// The program's message dialog: a modal QMessageBox whose button captions
// can be replaced and whose default button can be chosen by position; and
// the "Informacja" dialog through which the layout layer tells the user.

#include "Utils.h"

#include <QString>
#include <cstdint>
#include <string>

class QWidget;

namespace ledboard {

enum class MessageType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Button kinds in the order the dialog lays them out.
enum MessageButton : uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbButtonKindCount
};
using MessageButtons = uint16_t; // a set of MessageButton bits
constexpr MessageButtons MsgDlgButton(MessageButton b) {
    return MessageButtons(1u << b);
}

// The result of a modal dialog: which button closed it (mrNone for Help or
// when closed otherwise).
enum ModalResult : uint16_t {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Shows the dialog modally, over `parent` when one is given and kept above
// the program's windows (KeepAboveWindows). A carriage return in `message`
// starts a new line. `defaultButton` counts the shown buttons from 0; 0
// keeps the dialog's own default.
uint16_t MessageDialog(const QString& message, const QString& title, MessageType type,
                       MessageButtons buttons, uint8_t defaultButton, QWidget* parent = nullptr);
// The same for Windows-1250 texts of the core.
uint16_t MessageDialog(const std::string& message, const std::string& title, MessageType type,
                       MessageButtons buttons, uint8_t defaultButton, QWidget* parent = nullptr);

// Keeps a message box above its parent and the program's other windows. A
// box of the start-up (a port taken, a log file not creatable) comes up
// before the windows do, and the window manager stacks those over it. Call
// before the box is shown.
void KeepAboveWindows(QWidget& box);

// Opens a message box over `parent` that blocks nothing: the program goes
// on serving, feeding the board and stopping while it is open. It is kept
// above the windows and freed when closed. `title` and `message` are
// Windows-1250; an empty title gives the application's name, a carriage
// return in `message` starts a new line.
void OpenMessageBox(MessageType type, const std::string& title, const std::string& message,
                    QWidget* parent);

// Caption table: a non-empty caption replaces the standard one of its kind.
// All empty at start.
void SetMessageDialogButtonCaption(MessageButton kind, const QString& caption);
QString MessageDialogButtonCaption(MessageButton kind);

// Installs the information hook of the layout layer: an information dialog
// with the OK button alone. In quiet mode the notification goes to
// `quietHook` instead, when one is given (the program's log, for instance).
void InstallInformationDialog();
void SetQuietInformationHook(NotifyHook quietHook);

} // namespace ledboard
