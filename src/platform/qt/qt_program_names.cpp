// The names the desktop matches the program's windows with its launcher by, and the icon every
// window shows unless it has its own; set once the window class is registered.
#include <QGuiApplication>

#include "platform/qt/qt_host.h"
#include "platform/qt/qt_icon.h"

void QtNameProgram() {
    // On X11 Qt makes WM_CLASS's class of the application's name: the same whatever name the
    // program was started by.
    QCoreApplication::setApplicationName(kQtWindowClass);
    QGuiApplication::setDesktopFileName(kQtDesktopFileName);
    QGuiApplication::setWindowIcon(QtProgramIcon());
    QtInstallFaceAccessible();
}
