// Events, threads and the debugger output of the real platform layer. A thread runs detached
// and frees its bookkeeping when both its procedure has returned and its handle was closed,
// so a thread may close its own handle as it ends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/types.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/posix/realtime_priority.h"
#include "platform/serial.h"

struct EventObject {
    std::mutex lock;
    std::condition_variable changed;
    bool manualReset = true;
    bool signalled = false;
};

HEVENT CreateEventA(BOOL manualReset, BOOL initialState) {
    EventObject* event = new EventObject;
    event->manualReset = manualReset != 0;
    event->signalled = initialState != 0;
    return event;
}

BOOL SetEvent(HEVENT event) {
    if (event == nullptr) return kFalse;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = true;
    event->changed.notify_all(); // under the lock: a woken waiter may close the event at once
    return kTrue;
}

BOOL ResetEvent(HEVENT event) {
    if (event == nullptr) return kFalse;
    std::lock_guard<std::mutex> guard(event->lock);
    event->signalled = false;
    return kTrue;
}

DWORD WaitForEvent(HEVENT event, DWORD timeoutMs) {
    if (event == nullptr) return WAIT_TIMEOUT;
    std::unique_lock<std::mutex> guard(event->lock);
    auto isSet = [event] { return event->signalled; };
    if (timeoutMs == INFINITE)
        event->changed.wait(guard, isSet);
    else if (!event->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSet))
        return WAIT_TIMEOUT;
    if (!event->manualReset) event->signalled = false;
    return WAIT_OBJECT_0;
}

BOOL CloseEvent(HEVENT event) {
    if (event == nullptr) return kFalse;
    delete event;
    return kTrue;
}

struct ThreadObject {
    std::mutex lock;
    std::condition_variable changed;
    bool released = false; // may run (not suspended any more)
    bool finished = false; // the procedure has returned
    int references = 2;    // the handle and the running thread
    ThreadProc procedure = nullptr;
    void* parameter = nullptr;
    pthread_t native{}; // the thread, for its scheduling
    pid_t tid = 0;      // its kernel thread id once it runs, for its scheduling
};

namespace {

std::atomic<DWORD> NextThreadId{1};

void DropReference(ThreadObject* thread) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        last = --thread->references == 0;
    }
    if (last) delete thread;
}

void RunThread(ThreadObject* thread) {
    {
        std::unique_lock<std::mutex> guard(thread->lock);
        thread->tid = gettid();
        thread->changed.notify_all();
        thread->changed.wait(guard, [thread] { return thread->released; });
    }
    thread->procedure(thread->parameter);
    {
        std::lock_guard<std::mutex> guard(thread->lock);
        thread->finished = true;
        thread->changed.notify_all();
    }
    DropReference(thread);
}

} // namespace

HTHREAD CreateThread(ThreadProc procedure, void* parameter, DWORD flags, DWORD* threadId) {
    if (procedure == nullptr) return nullptr;
    ThreadObject* thread = new ThreadObject;
    thread->procedure = procedure;
    thread->parameter = parameter;
    thread->released = (flags & CREATE_SUSPENDED) == 0;
    DWORD id = NextThreadId.fetch_add(1);
    if (id == 0) id = NextThreadId.fetch_add(1);
    if (threadId != nullptr) *threadId = id;
    try {
        std::thread running(RunThread, thread);
        thread->native = running.native_handle();
        running.detach();
    } catch (const std::system_error&) {
        delete thread;
        if (threadId != nullptr) *threadId = 0;
        SetLastError(ERROR_GEN_FAILURE);
        return nullptr;
    }
    return thread;
}

DWORD ResumeThread(HTHREAD thread) {
    if (thread == nullptr) return MAXDWORD;
    // Notified under the lock: once released, the thread may run to its end and free itself.
    std::lock_guard<std::mutex> guard(thread->lock);
    bool wasSuspended = !thread->released;
    thread->released = true;
    thread->changed.notify_all();
    return wasSuspended ? 1 : 0;
}

DWORD WaitForThread(HTHREAD thread, DWORD timeoutMs) {
    if (thread == nullptr) return WAIT_TIMEOUT;
    std::unique_lock<std::mutex> guard(thread->lock);
    auto ended = [thread] { return thread->finished; };
    if (timeoutMs == INFINITE) {
        thread->changed.wait(guard, ended);
        return WAIT_OBJECT_0;
    }
    return thread->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ended)
               ? WAIT_OBJECT_0
               : WAIT_TIMEOUT;
}

BOOL SetThreadPriority(HTHREAD thread, int priority) {
    if (thread == nullptr) return kFalse;
    std::unique_lock<std::mutex> guard(thread->lock);
    // The thread names itself as soon as it runs, suspended or not.
    if (!thread->changed.wait_for(guard, std::chrono::seconds(5),
                                  [thread] { return thread->tid != 0; }) ||
        thread->finished)
        return kFalse;
    if (priority >= THREAD_PRIORITY_TIME_CRITICAL)
        return RaiseToRealtime(thread->tid, PRIORITY_REPORT_SERIAL_READER) ? kTrue : kFalse;
    sched_param parameters = {};
    return pthread_setschedparam(thread->native, SCHED_OTHER, &parameters) == 0 ? kTrue : kFalse;
}

BOOL CloseHandle(HTHREAD thread) {
    if (thread == nullptr) return kFalse;
    DropReference(thread);
    return kTrue;
}

void OutputDebugStringA(const char* text) {
    static const bool enabled = std::getenv("QUORVANE_DEBUG") != nullptr;
    if (enabled && text != nullptr) std::fputs(text, stderr);
}
