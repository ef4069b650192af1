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

inline constexpr BOOL kTrue = 1;
inline constexpr BOOL kFalse = 0;
