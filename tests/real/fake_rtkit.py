#!/usr/bin/env python3
# A stand-in for RealtimeKit on a private bus, for the reader priority test. It takes the name
# org.freedesktop.RealtimeKit1 and serves MakeThreadRealtime(thread, priority): it writes each
# call as "thread priority" to RECORD and then, by MODE,
#   apply   - checks what the real service checks of the caller (a hard RLIMIT_RTTIME of at
#             most 200 ms, a thread that exists) and gives the thread SCHED_RR at that priority
#             with SCHED_RESET_ON_FORK, as the real service does (this needs root)
#   silent  - never answers
# usage: fake_rtkit.py MODE RECORD READY   (READY is created once the name is taken)
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MODE, RECORD, READY = sys.argv[1], sys.argv[2], sys.argv[3]
INTERFACE = "org.freedesktop.RealtimeKit1"


def rttime_hard_limit(thread):
    with open(f"/proc/{thread}/limits") as limits:
        for line in limits:
            if line.startswith("Max realtime timeout"):
                hard = line.split()[4]
                return None if hard == "unlimited" else int(hard)
    return None


class RealtimeKit(dbus.service.Object):
    @dbus.service.method(INTERFACE, in_signature="tu", out_signature="",
                         async_callbacks=("reply", "fail"))
    def MakeThreadRealtime(self, thread, priority, reply, fail):
        with open(RECORD, "a") as record:
            record.write(f"{int(thread)} {int(priority)}\n")
        if MODE == "silent":
            return
        try:
            hard = rttime_hard_limit(int(thread))
            if hard is None or hard > 200000:
                raise PermissionError("RLIMIT_RTTIME not bounded")
            os.sched_setscheduler(int(thread), os.SCHED_RR | os.SCHED_RESET_ON_FORK,
                                  os.sched_param(int(priority)))
        except (OSError, ValueError) as error:
            fail(dbus.exceptions.DBusException(
                str(error), name="org.freedesktop.DBus.Error.AccessDenied"))
            return
        reply()


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName(INTERFACE, bus)
service = RealtimeKit(bus, "/org/freedesktop/RealtimeKit1")
open(READY, "w").close()
GLib.MainLoop().run()
