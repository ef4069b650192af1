// CAP_SYS_TIME in the calling thread's effective set, raised or dropped with libcap.
#include "platform/machine_clock/clock_capability.h"

#include <sys/capability.h>

bool SetClockCapabilityEffective(bool raise) {
    cap_t caps = cap_get_proc();
    if (caps == nullptr) return false;
    const cap_value_t list[1] = {CAP_SYS_TIME};
    const bool ok = cap_set_flag(caps, CAP_EFFECTIVE, 1, list, raise ? CAP_SET : CAP_CLEAR) == 0 &&
                    cap_set_proc(caps) == 0;
    cap_free(caps);
    return ok;
}
