#pragma once
// The board window: owns the layout, the content model, the preview, the LED
// link and the display control thread; turns redraw requests into pictures
// and feeds them to the display thread through the update ring.
//
// This is the interface the tool window relies on; the board window's
// implementation may add to it.

#include <QWidget>
#include <cstdint>
#include <memory>

class TMainJobInfo;
class QAction;

class TViewBitmapDlg : public QWidget {
    Q_OBJECT
public:
    // FormCreate: settings, link, view, layout, model, events, thread (not started).
    explicit TViewBitmapDlg(QWidget* owner = nullptr);
    // FormDestroy: settings written, display thread ended, everything freed.
    ~TViewBitmapDlg() override;

    TMainJobInfo* JobInfo() const;

    // The three requests of the tool window. The redraw is synchronous; the
    // other two are posted and return at once.
    void WMUpdateDisplayBitmap(int32_t mask);
    void PostStartDisplayIdle();
    void PostSetDisplayTime();

    // Stay-on-top style, toggled by the tool window for both windows.
    void SetStayOnTop(bool value);
    // An action put at the top of the context menu (the tool window's
    // "Show Tool Window" where the desktop has no notification area).
    void AddContextAction(QAction* action);
    // Port name as set on the serial port ("COM2", "/dev/pts/3").
    QString GetLEDPort() const;
};
