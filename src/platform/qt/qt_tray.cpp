// The tray on Qt: QSystemTrayIcon (StatusNotifierItem over D-Bus where the desktop has a
// watcher, else the X tray) with the menu built from its resource, each item a WM_COMMAND to
// the main window; its tooltip; whether the main window is on screen; hiding and showing it.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <atomic>
#include <mutex>

#include "platform/desktop_shell.h"
#include "platform/main_window.h"
#include "platform/message_box.h"
#include "platform/qt/qt_host.h"
#include "platform/qt/qt_icon.h"

namespace {

// Follows the main window's Show and Hide events into an atomic any thread may read.
class VisibilityWatch : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct TrayGlobals {
    QSystemTrayIcon* icon = nullptr;     // the icon while shown (window thread)
    HMENU menu = nullptr;                // its loaded menu resource (window thread)
    std::atomic<bool> shown{false};      // the icon is in a tray
    std::atomic<bool> windowShown{true}; // the main window is on screen (not hidden)
    VisibilityWatch* watch = nullptr;    // installed on the window at ShowTrayIcon
    QObject* watched = nullptr;          // the window it watches
    std::mutex tipLock;
    QString tip; // the last tooltip asked for (under tipLock)
};

TrayGlobals Tray;

bool VisibilityWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) Tray.windowShown.store(true);
    if (event->type() == QEvent::Hide) Tray.windowShown.store(false);
    return QObject::eventFilter(watched, event);
}

void WatchWindow() {
    QtHostWindow* window = QtHost();
    if (window == nullptr || Tray.watched == window) return;
    if (Tray.watch == nullptr) Tray.watch = new VisibilityWatch(QCoreApplication::instance());
    window->installEventFilter(Tray.watch);
    Tray.watched = window;
    Tray.windowShown.store(window->isVisible());
}

void ApplyToolTip() {
    if (Tray.icon == nullptr) return;
    std::lock_guard<std::mutex> hold(Tray.tipLock);
    Tray.icon->setToolTip(Tray.tip);
}

} // namespace

QSystemTrayIcon* QtTrayIcon() {
    return Tray.icon;
}

QMenu* QtTrayMenu() {
    return Tray.icon != nullptr ? Tray.icon->contextMenu() : nullptr;
}

BOOL ShowTrayIcon(HWND window, UINT menuId) {
    if (!QtOnWindowThread() || QtHost() == nullptr) return kFalse;
    WatchWindow();
    if (Tray.icon != nullptr) return kTrue;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return kFalse;
    HMENU loaded = LoadMenu(menuId);
    QMenu* menu = QtPopupMenu(GetSubMenu(loaded, 0));
    if (menu == nullptr) {
        DestroyMenu(loaded);
        return kFalse;
    }
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        const UINT command = action->data().toUInt();
        QObject::connect(action, &QAction::triggered,
                         [window, command] { PostMessage(window, WM_COMMAND, command, 0); });
    }
    Tray.menu = loaded;
    Tray.icon = new QSystemTrayIcon(QtProgramIcon());
    Tray.icon->setContextMenu(menu);
    // A click on the icon itself shows or hides the window (the menu's Show/Hide window).
    QObject::connect(Tray.icon, &QSystemTrayIcon::activated,
                     [window](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger)
                             PostMessage(window, WM_COMMAND, 280, 0);
                     });
    ApplyToolTip();
    Tray.icon->show();
    Tray.shown.store(true);
    return kTrue;
}

void RemoveTrayIcon() {
    if (!QtOnWindowThread()) return;
    Tray.shown.store(false);
    if (Tray.icon != nullptr) {
        Tray.icon->hide();
        Tray.icon->setContextMenu(nullptr);
        delete Tray.icon;
        Tray.icon = nullptr;
    }
    if (Tray.menu != nullptr) {
        DestroyMenu(Tray.menu);
        Tray.menu = nullptr;
    }
    if (Tray.watched != nullptr && Tray.watched == QtHost())
        Tray.watched->removeEventFilter(Tray.watch);
    Tray.watched = nullptr;
}

BOOL IsTrayIconShown() {
    return Tray.shown.load() ? kTrue : kFalse;
}

void SetTrayToolTip(const char* text) {
    {
        std::lock_guard<std::mutex> hold(Tray.tipLock);
        Tray.tip = QString::fromLatin1(text != nullptr ? text : "");
    }
    QtOnWindow(ApplyToolTip);
}

BOOL IsWindowVisible(HWND) {
    if (QtHost() == nullptr) return kFalse;
    return Tray.windowShown.load() ? kTrue : kFalse;
}

BOOL HideMainWindow(HWND) {
    if (QtHost() == nullptr) return kFalse;
    Tray.windowShown.store(false);
    QtOnWindow([] {
        if (QtHostWindow* host = QtHost()) host->hide();
    });
    return kTrue;
}

BOOL RestoreMainWindow(HWND) {
    if (QtHost() == nullptr) return kFalse;
    QtOnWindow([] {
        QtHostWindow* host = QtHost();
        if (host == nullptr) return;
        if (host->isMinimized())
            host->showNormal();
        else
            host->show();
        host->raise();
        host->activateWindow();
    });
    return kTrue;
}
