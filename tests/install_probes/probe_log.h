/* Included once by every probe library of the install test: when the library is loaded, one
 * line "<probe> <pid> <comm> CapPrm=<hex> CapEff=<hex>" is appended to "<library>.log" beside
 * the library file, found from the library's own address (dladdr), so the line is written
 * whatever environment the loading process was started with. <probe> is the library's file
 * name, <comm> the process's name, the capability sets are the loading thread's. Plain C (the
 * sound plugin is C), only calls that are safe while the dynamic loader runs a constructor. */
#ifndef QUORVANE_PROBE_LOG_H
#define QUORVANE_PROBE_LOG_H

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Reads at most size-1 bytes of `path` into buf, NUL-terminated; 0 when nothing was read. */
static size_t ProbeReadFile(const char* path, char* buf, size_t size) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        buf[0] = '\0';
        return 0;
    }
    size_t got = 0;
    while (got + 1 < size) {
        ssize_t n = read(fd, buf + got, size - 1 - got);
        if (n <= 0) break;
        got += (size_t)n;
    }
    close(fd);
    buf[got] = '\0';
    return got;
}

/* Copies the hex value of the status line "<key>:\t<hex>" into out ("?" when absent). */
static void ProbeStatusField(const char* status, const char* key, char* out, size_t size) {
    snprintf(out, size, "?");
    size_t keyLength = strlen(key);
    for (const char* line = status; line && *line; line = strchr(line, '\n')) {
        if (*line == '\n') line++;
        if (strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* value = line + keyLength + 1;
            while (*value == ' ' || *value == '\t')
                value++;
            size_t n = strcspn(value, "\n");
            if (n >= size) n = size - 1;
            memcpy(out, value, n);
            out[n] = '\0';
            return;
        }
    }
}

__attribute__((constructor)) static void ProbeLoaded(void) {
    Dl_info info;
    if (!dladdr((const void*)&ProbeLoaded, &info) || !info.dli_fname || info.dli_fname[0] != '/')
        return;
    char logPath[PATH_MAX];
    if (snprintf(logPath, sizeof logPath, "%s.log", info.dli_fname) >= (int)sizeof logPath) return;
    const char* probe = strrchr(info.dli_fname, '/') + 1;

    char comm[64];
    ProbeReadFile("/proc/self/comm", comm, sizeof comm);
    comm[strcspn(comm, "\n")] = '\0';
    /* The loading thread's sets: a right raised on one thread shows only in that thread's. */
    char status[8192];
    if (!ProbeReadFile("/proc/thread-self/status", status, sizeof status))
        ProbeReadFile("/proc/self/status", status, sizeof status);
    char permitted[32], effective[32];
    ProbeStatusField(status, "CapPrm", permitted, sizeof permitted);
    ProbeStatusField(status, "CapEff", effective, sizeof effective);

    char line[512];
    int length = snprintf(line, sizeof line, "%s %ld %s CapPrm=%s CapEff=%s\n", probe,
                          (long)getpid(), comm[0] ? comm : "?", permitted, effective);
    if (length <= 0 || length >= (int)sizeof line) return;
    int fd = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return;
    /* One write: lines of processes loading the probe at once do not interleave. */
    ssize_t written = write(fd, line, (size_t)length);
    (void)written;
    close(fd);
}

#endif
