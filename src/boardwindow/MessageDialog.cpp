/*
 * Builds the program's message boxes in two ways: MessageDialog runs one modally and turns the
 * clicked button into a result code, while OpenMessageBox shows one and returns at once. Button
 * captions come from one shared table, read while a modal dialog is being built, so a caption has
 * to be set before that call. The installed information hook chooses at each notification between
 * the quiet hook and a modal box.
 */
#include "MessageDialog.h"
#include "Windows1250.h"

#include "QuietMode.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <mutex>
#include <vector>

namespace ledboard {

namespace {

// A function-local static, so the strings are built on first use and not during static
// initialization. No lock guards the table.
std::array<QString, mbButtonKindCount>& CaptionTable() {
    static std::array<QString, mbButtonKindCount> table;
    return table;
}

std::mutex QuietHookMutex;
NotifyHook QuietHook;

struct ButtonKind {
    QMessageBox::StandardButton Standard; // NoButton: a button of our own
    uint16_t Result;
};

// Indexed by MessageButton.
constexpr std::array<ButtonKind, mbButtonKindCount> ButtonKinds = {{
    {QMessageBox::Yes, mrYes},
    {QMessageBox::No, mrNo},
    {QMessageBox::Ok, mrOk},
    {QMessageBox::Cancel, mrCancel},
    {QMessageBox::Abort, mrAbort},
    {QMessageBox::Retry, mrRetry},
    {QMessageBox::Ignore, mrIgnore},
    {QMessageBox::NoButton, mrAll},
    {QMessageBox::NoToAll, mrNoToAll},
    {QMessageBox::YesToAll, mrYesToAll},
    {QMessageBox::Help, mrNone},
}};

QMessageBox::Icon IconOf(MessageType type) {
    switch (type) {
    case MessageType::mtWarning:
        return QMessageBox::Warning;
    case MessageType::mtError:
        return QMessageBox::Critical;
    case MessageType::mtInformation:
        return QMessageBox::Information;
    case MessageType::mtConfirmation:
        return QMessageBox::Question;
    case MessageType::mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

// The texts use a lone carriage return as line break.
QString WithLineBreaks(QString text) {
    // The pair goes first: replacing lone carriage returns first would turn "\r\n" into two line
    // breaks.
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QChar('\r'), QChar('\n'));
}

} // namespace

void SetMessageDialogButtonCaption(MessageButton kind, const QString& caption) {
    if (kind < mbButtonKindCount)
        CaptionTable()[kind] = caption;
}

QString MessageDialogButtonCaption(MessageButton kind) {
    return kind < mbButtonKindCount ? CaptionTable()[kind] : QString();
}

void KeepAboveWindows(QWidget& box) {
    // Changing a window flag hides a widget that is already on screen, so this has to precede
    // show() or exec().
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void OpenMessageBox(MessageType type, const std::string& title, const std::string& message,
                    QWidget* parent) {
    // On the heap because the box outlives this call; WA_DeleteOnClose below frees it.
    auto* box = new QMessageBox(
        IconOf(type), title.empty() ? QApplication::applicationName() : FromWindows1250(title),
        WithLineBreaks(FromWindows1250(message)), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    KeepAboveWindows(*box);
    box->show();
}

uint16_t MessageDialog(const QString& message, const QString& title, MessageType type,
                       MessageButtons buttons, uint8_t defaultButton, QWidget* parent) {
    QMessageBox box(parent);
    KeepAboveWindows(box);
    box.setIcon(IconOf(type));
    box.setText(WithLineBreaks(message));
    box.setWindowTitle(title);

    // Buttons in kind order; their position is what `defaultButton` counts.
    std::vector<std::pair<QAbstractButton*, uint16_t>> shown;
    // The loop order fixes the positions: for Yes, No and Cancel, `shown` holds them at 0, 1 and
    // 2, so a `defaultButton` of 1 picks No, whatever order the platform draws them in.
    for (int kind = 0; kind < mbButtonKindCount; ++kind) {
        if (!(buttons & MsgDlgButton(MessageButton(kind))))
            continue;
        const ButtonKind& k = ButtonKinds[std::size_t(kind)];
        QAbstractButton* button =
            k.Standard != QMessageBox::NoButton
                ? box.addButton(k.Standard)
                : box.addButton(QMessageBox::tr("All"), QMessageBox::AcceptRole);
        const QString& caption = CaptionTable()[std::size_t(kind)];
        if (!caption.isEmpty())
            button->setText(caption);
        shown.emplace_back(button, k.Result);
    }
    // A position past the last shown button is ignored like 0, leaving the choice to QMessageBox.
    if (defaultButton != 0 && defaultButton < shown.size()) {
        for (auto& [button, result] : shown) {
            if (auto* push = qobject_cast<QPushButton*>(button))
                push->setDefault(false);
        }
        if (auto* push = qobject_cast<QPushButton*>(shown[defaultButton].first)) {
            box.setDefaultButton(push);
            push->setFocus();
        }
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (auto& [button, result] : shown) {
        // Compared by pointer, since "All" has no standard button value to go by.
        if (button == clicked)
            return result;
    }
    return mrNone;
}

uint16_t MessageDialog(const std::string& message, const std::string& title, MessageType type,
                       MessageButtons buttons, uint8_t defaultButton, QWidget* parent) {
    return MessageDialog(FromWindows1250(message), FromWindows1250(title), type, buttons,
                         defaultButton, parent);
}

void SetQuietInformationHook(NotifyHook quietHook) {
    std::lock_guard lock(QuietHookMutex);
    QuietHook = std::move(quietHook);
}

void InstallInformationDialog() {
    SetInformationHook([](const std::string& title, const std::string& message) {
        NotifyHook quiet;
        {
            // Only the copy is made under the lock. The hook runs after its release, so it may
            // call SetQuietInformationHook itself without a deadlock.
            std::lock_guard lock(QuietHookMutex);
            quiet = QuietHook;
        }
        // Without a quiet hook the modal box appears even in quiet mode.
        if (quiet && QuietMode()) {
            quiet(title, message);
            return;
        }
        MessageDialog(message, title, MessageType::mtInformation, MsgDlgButton(mbOK), 0);
    });
}

} // namespace ledboard
