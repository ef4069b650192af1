// The Hayes modem and, through it, the time service of the current call: the command
// interpreter, data mode with the "+++" escape, dialling and the service's stream of lines.
#pragma once

#include "options.h"
#include "output.h"
#include "record.h"
#include "sim_clock.h"

#include <cstdint>
#include <random>
#include <string>

namespace sim {

enum class ModemMode {
    Command,       // on hook, AT commands
    Dialing,       // a dial command waits for its answer
    Online,        // connected, data mode: the service's lines go out
    OnlineCommand, // connected, escaped to command mode ("+++")
};

class Modem {
  public:
    Modem(Options& options, Clock& clock, Output& output, Record& record);

    void OnData(const std::string& bytes); // bytes from the program
    void OnLineUp();                       // the program opened the line
    void OnLineDown();                     // the program dropped DTR / disconnected
    void OnTimers();                       // runs the timers that are due
    int64_t NextTimerSim() const;          // kNever when none runs
    bool Done() const;                     // --calls reached and everything sent
    ModemMode Mode() const { return mode_; }

    // Records an event stamped with the clocks now.
    void Log(JsonLine& line);

  private:
    // Command mode (modem.cpp).
    void CommandByte(char ch);
    void RunCommandLine(const std::string& line);
    void Result(const std::string& word, std::function<void()> after = {});
    void SendRaw(const std::string& bytes);

    // Data mode (modem.cpp).
    void DataByte(char ch, int64_t now);
    void DataText(char ch);
    void DataLine(const std::string& line);
    void FlushHeldPluses();

    // Calls and the service's stream (service_stream.cpp).
    void StartDial(const std::string& dialString);
    void AnswerDial();
    void StartStream();
    void ScheduleLine(int64_t second);
    void AfterLine(uint64_t call, int64_t second);
    void SendServiceText(const std::string& bytes, int64_t firstByteSim, size_t markIndex,
                         std::function<void(const WriteTimes&)> written);
    void ServiceHangsUp(int64_t atSim, const char* reason, bool dropPending = true);
    void EndCall(const char* reason);
    int64_t ByteNs() const;
    std::string GarbageLine();

    Options& options_;
    Clock& clock_;
    Output& output_;
    Record& record_;

    ModemMode mode_ = ModemMode::Command;
    bool echo_ = true;             // command echo (ATE)
    std::string commandBuffer_;    // command line being received
    bool commandOverflow_ = false; // the command line grew past the modem's buffer
    int64_t lastByteSim_ = 0;      // when the last byte from the program arrived

    // Dialling and the call.
    long dialCount_ = 0;  // dial commands so far
    long callsEnded_ = 0; // dial commands whose call (or attempt) has ended
    uint64_t callId_ = 0; // changes with every dial; stale call-backs compare it
    int64_t ringDeadline_ = kNever;
    std::string dialString_;
    int service_ = 0;           // service of the current call
    bool streamActive_ = false; // the service's time lines are being scheduled
    long linesSent_ = 0;        // time-code lines of this call written so far

    // Escape: "+++" with silence before and after.
    int plusCount_ = 0; // '+' held back as a possible escape
    int64_t escapeDeadline_ = kNever;
    std::string dataBuffer_; // line being received in data mode

    std::mt19937 random_;
};

} // namespace sim
