// The Qt half of the platform layer, inside: the main window widget that turns Qt events into
// the window procedure's messages, and what the other Qt files of the layer share with it.
// Nothing here holds behaviour of its own: every decision is the window procedure's.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QTimer>
#include <QWidget>

#include "platform/main_window.h"

class QMenuBar;

// The client area: painting, size, mouse and keys.
class QtClientArea : public QWidget {
  public:
    explicit QtClientArea(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool dragArmed_ = false; // a left press on a "caption" may become a window move
    QPoint pressPos_;
};

// The top-level window: frame, caption, menu bar, the window timer and closing.
class QtHostWindow : public QMainWindow {
  public:
    QtHostWindow();
    QtClientArea* Client() const { return client_; }
    QTimer* Timer() { return &timer_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QtClientArea* client_;
    QTimer timer_;
};

// The main window while it exists (null before CreateMainWindow and after it was destroyed).
QtHostWindow* QtHost();
// The handle the window procedure knows the window by.
HWND QtWindowHandle();
// True on the thread that runs the Qt event loop.
bool QtOnWindowThread();
// Runs `work` on the window thread: at once when called there, else queued in call order.
void QtOnWindow(std::function<void()> work);
// A wait of the window thread inside a tick handler begins and ends: posted messages and tasks
// that arrive meanwhile are handled after it, in their order.
void QtBeginWindowWait();
void QtEndWindowWait();
// Drops the window without telling the window procedure (a test that starts the program again
// in the same process after a refused start, whose window was never destroyed).
void QtDiscardWindow();
// Hands a message to the window procedure (window thread; nothing after the window is gone).
LRESULT QtDeliver(UINT message, WPARAM wParam, LPARAM lParam);
// True while RunMessageLoop's loop runs.
bool QtMessageLoopRunning();

// ---- menus (qt_menus.cpp) ----
// Builds menu resource `id` as the window's menu bar.
void QtBuildMenuBar(QMenuBar* bar, UINT id);
// The command of accelerator table `table` for a key, or 0.
UINT QtAcceleratorCommand(HACCEL table, int virtualKey, bool shift, bool control, bool alt);
// The accelerators the message loop uses (RunMessageLoop sets them).
HACCEL QtActiveAccelerators();
void QtSetActiveAccelerators(HACCEL table);
// Forgets the menu bar (the window is gone).
void QtForgetMenuBar();
// The QMenu of a loaded popup (LoadMenu, GetSubMenu), or null.
class QMenu;
QMenu* QtPopupMenu(HMENU menu);

// ---- the tray (qt_tray.cpp) ----
// The tray icon and its menu while they are shown (null otherwise): for the tests.
class QSystemTrayIcon;
QSystemTrayIcon* QtTrayIcon();
QMenu* QtTrayMenu();

// ---- session (qt_session.cpp) ----
// Called at each window-timer tick: a jump of the boot clock against the monotonic clock means
// the machine slept; the window procedure then hears WM_POWER with PWR_SUSPENDRESUME.
void QtCheckResume();
// ---- sleep (qt_sleep_watch.cpp) ----
// Listens to logind's PrepareForSleep on the system bus, once: the window procedure then hears
// WM_POWER with PWR_SUSPENDREQUEST before a sleep and PWR_SUSPENDRESUME after it. False when
// there is no system bus or no logind on it (the boot clock's jump is watched instead).
bool QtWatchLogind();

// ---- dialogs (qt_dialog.cpp) ----
// The dialog widget of a dialog handle, or null.
QWidget* QtDialogWidget(HWND handle);
// Ends every open dialog's modal loop, the About box's and the font choice's too, and the boxes
// shown while the window was hidden (the main window is going).
void QtEndDialogs();

// ---- the About box (qt_about_box.cpp) and the font choice (qt_font_dialog.cpp) ----
// Ends the modal loop of every About box that is open.
void QtEndAboutBoxes();
// Ends the font or colour dialog of a font choice that is open: the choice is then cancelled.
void QtEndFontChoice();

// ---- message boxes (qt_message_box.cpp) ----
// Serves message boxes other threads asked for (window thread).
void QtServeBoxRequests();
// With false no box is shown from now on: MessageBoxA returns at once what a box closed by
// Escape gives (the session is ending or the display is gone: nobody can answer). A new main
// window shows boxes again.
void QtShowBoxes(bool shown);
// Ends every box that opened without an owner on screen because the main window was hidden
// then (the window is going: they end with it, as the boxes it owns do).
void QtEndUnownedBoxes();

// ---- accessibility (qt_accessible.cpp) ----
// Makes the client area a clock to assistive technology (once; before the window is made).
void QtInstallFaceAccessible();

// ---- waiting for other threads (qt_window_wait.cpp) ----
// Lets the platform's waits for other threads' work keep the window thread served (a nested
// event loop without the user's input); made when the window class is registered.
void QtRegisterWindowThreadWait();
