// The whole platform layer: everything the logic may call on the machine it runs on.
// The real layer (POSIX half in platform/posix, Qt half with the window) and the fake
// layer of the tests implement the same declarations.
#pragma once

#include "platform/types.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/serial.h"
