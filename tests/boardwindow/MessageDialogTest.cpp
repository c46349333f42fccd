/*
 * Tests a message box call and an information notice that goes either to a dialog or to a hook.
 * Where a box is expected, a DialogWatcher is created first, because its timer has to click a
 * button while the call is waiting. Captions, hooks and the quiet override outlive a call, so the
 * tests put them back at the end.
 */
#include "MessageDialog.h"
#include "DialogWatcher.h"
#include "QuietMode.h"
#include "Utils.h"

#include <gtest/gtest.h>

using namespace ledboard;

namespace {

// Compares captions exactly. On null, DialogWatcher clicks the first button instead, so a missing
// caption gives a wrong result, not a hang.
QAbstractButton* ButtonWithText(QMessageBox* box, const QString& text) {
    for (QAbstractButton* b : box->buttons()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

TEST(MessageDialog, DefaultButtonByPosition) {
    DialogWatcher watcher;
    // The last argument counts from zero: position 1 of OK, Cancel is Cancel.
    MessageDialog(QStringLiteral("Zapisać?"), QStringLiteral("Pytanie"),
                  MessageType::mtConfirmation, MsgDlgButton(mbOK) | MsgDlgButton(mbCancel), 1);
    ASSERT_EQ(watcher.Seen().size(), 1);
    const SeenDialog& seen = watcher.Seen().first();
    EXPECT_EQ(seen.Title, QStringLiteral("Pytanie"));
    EXPECT_EQ(seen.Text, QStringLiteral("Zapisać?"));
    EXPECT_EQ(seen.DefaultButton,
              QMessageBox().addButton(QMessageBox::Cancel)->text()); // the standard caption
}

TEST(MessageDialog, ResultOfTheClickedButtonAndReplacedCaptions) {
    SetMessageDialogButtonCaption(mbYes, QStringLiteral("Tak"));
    SetMessageDialogButtonCaption(mbNo, QStringLiteral("Nie"));
    DialogWatcher watcher([](QMessageBox* box) { return ButtonWithText(box, "Nie"); });
    const uint16_t result =
        MessageDialog(QStringLiteral("?"), QStringLiteral("t"), MessageType::mtWarning,
                      MsgDlgButton(mbYes) | MsgDlgButton(mbNo), 0);
    // Reset before the checks, since a failed ASSERT leaves the test early.
    SetMessageDialogButtonCaption(mbYes, {});
    SetMessageDialogButtonCaption(mbNo, {});
    EXPECT_EQ(result, mrNo);
    ASSERT_EQ(watcher.Seen().size(), 1);
    EXPECT_TRUE(watcher.Seen().first().Buttons.contains("Tak"));
}

TEST(MessageDialog, CarriageReturnsBreakLines) {
    // The d is written as \x64 because a plain d after \xF3 would be read as another hex digit.
    DialogWatcher watcher;
    // "Plik\r  x.ini\rnie istnieje" in Windows-1250, with a Polish letter.
    MessageDialog(std::string("Plik\r  \xB3\xF3\x64\x9F.ini\rnie istnieje"),
                  std::string("Informacja"), MessageType::mtInformation, MsgDlgButton(mbOK), 0);
    ASSERT_EQ(watcher.Seen().size(), 1);
    EXPECT_EQ(watcher.Seen().first().Text, QStringLiteral("Plik\n  łódź.ini\nnie istnieje"));
}

TEST(InformationDialog, LayerNoticesBecomeTheDialogOrTheQuietHook) {
    InstallInformationDialog();
    std::vector<std::string> quietMessages;
    SetQuietInformationHook(
        [&](const std::string&, const std::string& message) { quietMessages.push_back(message); });

    SetQuietModeOverride(false);
    {
        DialogWatcher watcher;
        ShowInformation("Informacja", "Plik\r  a.ini\rnie istnieje");
        ASSERT_EQ(watcher.Seen().size(), 1);
        EXPECT_EQ(watcher.Seen().first().Title, QStringLiteral("Informacja"));
    }
    EXPECT_TRUE(quietMessages.empty());

    SetQuietModeOverride(true);
    {
        // Clicks away a dialog opened by mistake, so that failure is reported instead of blocking.
        DialogWatcher watcher;
        ShowInformation("Informacja", "quiet");
        EXPECT_TRUE(watcher.Seen().isEmpty());
    }
    EXPECT_EQ(quietMessages, std::vector<std::string>{"quiet"});

    SetQuietModeOverride(std::nullopt);
    // The hook refers to the local quietMessages, so it must be removed before the test returns.
    SetQuietInformationHook({});
    SetInformationHook({});
}

} // namespace
