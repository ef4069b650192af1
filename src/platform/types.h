// Small types and constants of the platform layer. The names follow the calls the program
// was designed around (BOOL, DWORD, HWND ...); the definitions are our own.
#pragma once

#include <cstdint>

using BOOL = int;          // 0 false, nonzero true
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

struct WindowHandle;              // the main window; only the platform layer knows what it is
using HWND = WindowHandle*;

using COLORREF = std::uint32_t; // 0x00BBGGRR

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

// Where the main window sits: its normal (restored) rectangle, the placement flags, the
// minimized position and the show state. The maximized position is kept but never stored.
struct WINDOWPLACEMENT {
    UINT length;           // 44, the size the program was designed around
    UINT flags;
    UINT showCmd;          // 1 normal, 2 minimized, 3 maximized ...
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

inline constexpr BOOL kTrue = 1;
inline constexpr BOOL kFalse = 0;
