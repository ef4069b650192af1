// CAP_SYS_TIME kept, raised and dropped with libcap, for the clock helper's one thread.
#include "platform/clock_helper/helper_rights.h"

#include <sys/capability.h>

namespace {

const cap_value_t kClockRight[1] = {CAP_SYS_TIME};

// Sets the process's sets to: CAP_SYS_TIME permitted when `permitted`, and effective too when
// `effective`; nothing else anywhere.
bool SetRights(bool permitted, bool effective) {
    cap_t caps = cap_init(); // every set empty
    if (caps == nullptr) return false;
    bool ok = true;
    if (permitted) ok = cap_set_flag(caps, CAP_PERMITTED, 1, kClockRight, CAP_SET) == 0;
    if (ok && permitted && effective)
        ok = cap_set_flag(caps, CAP_EFFECTIVE, 1, kClockRight, CAP_SET) == 0;
    ok = ok && cap_set_proc(caps) == 0;
    cap_free(caps);
    return ok;
}

} // namespace

bool ClockRightPermitted() {
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return false;
    cap_flag_value_t value = CAP_CLEAR;
    const bool read = cap_get_flag(caps, CAP_SYS_TIME, CAP_PERMITTED, &value) == 0;
    cap_free(caps);
    return read && value == CAP_SET;
}

bool LimitToClockRight() {
    // The ambient set first: it may hold only what stays permitted and inheritable.
    if (CAP_AMBIENT_SUPPORTED() && cap_reset_ambient() != 0) return false;
    return SetRights(ClockRightPermitted(), false);
}

void RaiseClockRight() {
    if (ClockRightPermitted()) SetRights(true, true);
}

void DropClockRight() {
    SetRights(ClockRightPermitted(), false);
}
