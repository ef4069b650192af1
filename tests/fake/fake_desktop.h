// The fake platform's desktop: notifications sent, whether the window is on screen, the tray
// icon (there or not, as the test says) and its tooltip. Every notification is recorded.
// Thread-safe; Reset() between tests (a fixture's SetUp).
#pragma once

#include <string>
#include <vector>

namespace FakeDesktop {

struct Notice {
    std::string summary;
    std::string body;
};

// No notices, the window on screen, a tray present but no icon in it, no tooltip.
void Reset();

// Whether the window counts as on screen (IsWindowVisible); ShowWindow is not faked, so the
// test says it, and SW_HIDE / SW_SHOW through ShowWindow change it.
void SetWindowVisible(bool visible);
bool WindowVisible();
// Whether the desktop has a tray (ShowTrayIcon succeeds).
void SetTrayAvailable(bool available);
bool TrayIconShown();
unsigned TrayMenuId();

std::vector<Notice> Notices();
std::string ToolTip();
int ToolTipChanges(); // how many times SetTrayToolTip was called

} // namespace FakeDesktop
