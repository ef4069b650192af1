// The settings' one instance and the lock of its strings, apart from the file code so that
// everything that only reads a setting links without the settings file.
#include <cstdio>

#include "clock/settings.h"

Settings settings;

std::mutex SettingsTextLock;

void CopySettingText(char* dst, std::size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    std::lock_guard<std::mutex> hold(SettingsTextLock);
    std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}

void SetSettingText(char* dst, std::size_t size, const char* src) {
    if (dst == nullptr || size == 0) return;
    std::lock_guard<std::mutex> hold(SettingsTextLock);
    std::snprintf(dst, size, "%s", src != nullptr ? src : "");
}
