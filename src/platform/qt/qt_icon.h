// The program's icon, drawn rather than loaded: a clock face with its hands.
#pragma once

#include <QIcon>

QIcon QtProgramIcon();
