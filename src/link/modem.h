// The conversation with the Hayes modem and, through it, with the time service: received bytes
// are cut into lines, every completed line drives the dialogue step, which sends the modem its
// commands, recognises the result words and ends the call.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/types.h"

// Values of ModemState.
enum ModemStateValue : std::int32_t {
    AwaitResetOk = 1, // "ATZ" is sent or about to be sent by the engine; waiting for "OK"
    Connected = 2,    // the call is up; waiting for the first well-formed time-code line
    ReadingCode = 5,  // reading the time code
    AwaitInitOk = 6,  // the initialise command (`command` setting) was sent; waiting for "OK"
    Dialing = 7,      // the dial command was sent; waiting for "CONNECT"
    ClockSet = 8,     // the clock has just been set; held while the end-of-call sequence runs
    Finished = 9,     // the call is being or has been ended
};

// Room of LineBuffer: 299 characters and the terminating NUL.
inline constexpr std::int32_t kLineBufferSize = 300;

// Pauses of the dialogue, in milliseconds.
inline constexpr DWORD kOkPause = 100;      // after an "OK", before the next command
inline constexpr DWORD kEscapePause = 1100; // around "+++" at the end of a call

// The dialogue's globals. ModemState is shared with the engine (window and timer threads);
// the line buffer belongs to the serial reader thread.
struct ModemDialogue {
    std::atomic<std::int32_t> ModemState{AwaitResetOk}; // where the conversation stands
    char LineBuffer[kLineBufferSize] = {}; // the line being received, NUL-terminated when complete
    std::int32_t LinePosition = 0;         // write position in LineBuffer
    // The monotonic instant the chunk that ended the line in LineBuffer had arrived (the
    // read's instant handed to FeedReceived): what the code phase sets the clock as of.
    std::int64_t LineArrivalNs = 0;
};

extern ModemDialogue Modem;

// Hands a chunk of received bytes to the line cutter; every completed line runs DialogueStep.
// Always 1.
// `arrivalNs` is the monotonic instant the chunk had arrived (GetReadInstant of the read that
// brought it); FeedReceived(window, bytes, count) takes it as now.
std::int32_t FeedReceived(HWND window, const char* bytes, std::int32_t count,
                          std::int64_t arrivalNs);
std::int32_t FeedReceived(HWND window, const char* bytes, std::int32_t count);

// One step of the dialogue on the completed line in LineBuffer: 1 to go on receiving, 0 when
// the dialogue is over for this run.
std::int32_t DialogueStep(HWND window);

// Sends `text` followed by CR: 1 when sent or when the write failed (the failure is shown at
// once), 0 when no port is open. Callable from any thread.
std::int32_t SendCommand(HWND window, const char* text);

// Gives up the call: withdraws the clock privilege, ModemState = state, sends "BYE".
void HangUpWithBye(HWND window, std::int32_t state);

// 1 when `text` is a non-empty string of digits, A B C D and ! # $ * , - ? @ P T W; else 0.
std::int32_t IsDialString(const char* text);

// The error code of the hang-up word in a line, by priority: "NO ANSWER" 2, "BUSY" 1,
// "NO DIALTONE" 3, "NO CARRIER" 4; 0 for none.
std::int32_t HangUpCode(const char* line);

// Writes the dial command for the current settings into `out` (NUL-terminated, cut to `size`).
// Returns the length of the whole command.
std::int32_t BuildDialCommand(char* out, std::int32_t size);

// Puts `text` (cut to 23 characters) into OverrideText and shows it.
void SetAndShowOverrideText(HWND window, const char* text);

// Shows OverrideText: the caption when the window is minimised, else the repainted face.
void ShowOverrideText(HWND window);

// The end of a call after the clock was set, `offset` the measured offset in centiseconds:
// "%", the offset shown, the sound, "+++" and "ATH0" with their pauses, DTR dropped, idle mode,
// ModemState = Finished. Returns 0 (the dialogue is over).
std::int32_t EndOfCall(HWND window, std::int32_t offset);
