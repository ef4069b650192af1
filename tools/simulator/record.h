// The record: one JSON object per line for every event (commands received, lines and result
// words sent, calls), flushed at once so a test can follow it live; the same events as short
// text on stderr unless quiet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace sim {

// Builds one JSON object; keys are plain identifiers, strings are escaped.
class JsonLine {
  public:
    explicit JsonLine(const char* event);
    JsonLine& Str(const char* key, std::string_view value);
    JsonLine& Int(const char* key, int64_t value);
    JsonLine& Bool(const char* key, bool value);
    std::string Text() const { return text_ + "}"; }
    const std::string& Event() const { return event_; }
    const std::string& Summary() const { return summary_; }

  private:
    std::string text_;
    std::string event_;
    std::string summary_;
};

std::string JsonEscape(std::string_view value);
// Printable form for the stderr log: control bytes as \xNN.
std::string Printable(std::string_view value);

class Record {
  public:
    ~Record();
    bool Open(const std::string& path, std::string& error);
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // Writes the event with the given times (the caller read the clocks).
    void Write(JsonLine& line, int64_t monoNs, int64_t realNs, int64_t simNs);

  private:
    FILE* file_ = nullptr;
    bool quiet_ = false;
};

} // namespace sim
