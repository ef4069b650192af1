// The record writer (JSON lines) and the stderr event log.
#include "record.h"

#include "sim_clock.h"

#include <cerrno>
#include <cstring>

namespace sim {

std::string JsonEscape(std::string_view value) {
    std::string out;
    for (unsigned char ch : value) {
        switch (ch) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (ch < 0x20 || ch >= 0x7f) {
                // Bytes outside printable ASCII stand for the Latin-1 character of that value.
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", ch);
                out += buf;
            } else {
                out += char(ch);
            }
        }
    }
    return out;
}

// Each byte below 0x20 or from 0x7f up becomes \xNN, e.g. CR becomes "\x0d". A backslash itself is
// left as is.
std::string Printable(std::string_view value) {
    std::string out;
    for (unsigned char ch : value) {
        if (ch < 0x20 || ch >= 0x7f) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02x", ch);
            out += buf;
        } else {
            out += char(ch);
        }
    }
    return out;
}

// text_ is left without its closing brace, which Text() adds, so fields can still be appended up
// to the moment the line is written.
JsonLine::JsonLine(const char* event) : event_(event) {
    text_ = std::string("{\"event\":\"") + event + "\"";
}

// Each field is added twice: to the JSON text and to the short summary for stderr.
JsonLine& JsonLine::Str(const char* key, std::string_view value) {
    text_ += std::string(",\"") + key + "\":\"" + JsonEscape(value) + "\"";
    summary_ += std::string(" ") + key + "=\"" + Printable(value) + "\"";
    return *this;
}

JsonLine& JsonLine::Int(const char* key, int64_t value) {
    text_ += std::string(",\"") + key + "\":" + std::to_string(value);
    summary_ += std::string(" ") + key + "=" + std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Bool(const char* key, bool value) {
    text_ += std::string(",\"") + key + "\":" + (value ? "true" : "false");
    summary_ += std::string(" ") + key + "=" + (value ? "true" : "false");
    return *this;
}

Record::~Record() {
    if (file_ != nullptr) fclose(file_);
}

bool Record::Open(const std::string& path, std::string& error) {
    file_ = fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = "cannot write the record " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

void Record::Write(JsonLine& line, int64_t monoNs, int64_t realNs, int64_t simNs) {
    // The summary is read before the time fields are added, so the stderr line does not repeat
    // them. The JsonLine itself is changed, so writing it twice would give duplicate keys.
    std::string summary = line.Summary();
    line.Int("mono_ns", monoNs).Int("real_ns", realNs).Int("sim_ns", simNs);
    if (file_ != nullptr) {
        std::string text = line.Text();
        fprintf(file_, "%s\n", text.c_str());
        // Each line is flushed at once so a reader following the file sees every event as it
        // happens.
        fflush(file_);
    }
    if (!quiet_) {
        // Milliseconds are what is left after the whole seconds, e.g. simNs 1500000000 gives
        // second 1 and ".500".
        int64_t second = FloorDiv(simNs, kNsPerSec);
        fprintf(stderr, "quorvane-sim %s.%03lld %s%s\n", FormatUtc(second).c_str(),
                (long long)((simNs - second * kNsPerSec) / kNsPerMs), line.Event().c_str(),
                summary.c_str());
    }
}

} // namespace sim
