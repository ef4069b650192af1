// The program's icon, drawn rather than loaded: a clock face with its hands; and the names the
// desktop knows the program's windows by.
#pragma once

#include <QIcon>

QIcon QtProgramIcon();

// The desktop entry's name without ".desktop": the Wayland app id of every window.
inline constexpr char kQtDesktopFileName[] = "org.quorvane.Quorvane";
// The class of every window's WM_CLASS on X11, which the desktop entry's StartupWMClass names.
inline constexpr char kQtWindowClass[] = "quorvane";

// Gives the application the program's icon (every window without one of its own shows it) and
// the names above, so task bars and docks match the windows with the launcher; and makes the
// main window's client area a clock to assistive technology.
void QtNameProgram();
