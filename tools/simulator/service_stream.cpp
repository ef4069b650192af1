// Dialling and the call: the answer to a dial command, the service's header and its time-code
// line every second, each line's CR written on the simulator-clock second the line shows, and
// the faults that break the line.
#include "modem.h"

#include "service_format.h"

namespace sim {

constexpr int64_t kFirstLineMarginNs = 150 * kNsPerMs; // connect to the first line, at least

void Modem::StartDial(const std::string& dialString) {
    mode_ = ModemMode::Dialing;
    dialString_ = dialString;
    ++callId_;
    service_ = ServiceForDialString(dialString, options_.numbers, options_.service);
    JsonLine event("call");
    event.Str("what", "dial").Str("number", dialString).Int("service", service_);
    Log(event);
    std::string fault = DialFaultFor(options_.scenarios, dialCount_);
    ++dialCount_;
    // ERROR comes at once; every other answer after the ring delay.
    ringDeadline_ = SimNs(clock_) + (fault == "ERROR" ? 0 : int64_t(options_.ringMs) * kNsPerMs);
}

void Modem::AnswerDial() {
    std::string fault = DialFaultFor(options_.scenarios, dialCount_ - 1);
    if (!fault.empty()) {
        mode_ = ModemMode::Command;
        ++callsEnded_;
        JsonLine event("call");
        event.Str("what", "failed").Str("result", fault);
        Log(event);
        Result(fault);
        return;
    }
    mode_ = ModemMode::Online;
    linesSent_ = 0;
    plusCount_ = 0;
    dataBuffer_.clear();
    JsonLine event("call");
    event.Str("what", "connect").Int("service", service_);
    Log(event);
    Result("CONNECT");
    if (options_.banner) {
        int64_t now = SimNs(clock_);
        for (const std::string& text : BannerLines(service_)) {
            Record* record = &record_;
            int service = service_;
            SendServiceText(text + "\r\n", now, text.size(),
                            [record, text, service](const WriteTimes& t) {
                                JsonLine line("line");
                                line.Str("kind", "banner")
                                    .Int("service", service)
                                    .Str("text", text)
                                    .Int("second", FloorDiv(t.simNs, kNsPerSec));
                                record->Write(line, t.monoNs, t.realNs, t.simNs);
                            });
            now += int64_t(text.size() + 2) * ByteNs();
        }
    }
    StartStream();
}

int64_t Modem::ByteNs() const {
    return options_.pace > 0 ? 10 * kNsPerSec / options_.pace : 0;
}

// The service's text: all at once, or one byte at a time at the pace rate. `written` runs when
// the byte at `markIndex` has gone out; the chunk carrying that byte (the line's end) is
// punctual, written on its instant rather than at the event loop's next wake-up.
void Modem::SendServiceText(const std::string& bytes, int64_t firstByteSim, size_t markIndex,
                            std::function<void(const WriteTimes&)> written) {
    if (options_.pace <= 0) {
        Chunk chunk;
        chunk.notBeforeSim = firstByteSim;
        chunk.bytes = bytes;
        chunk.stream = true;
        chunk.punctual = true;
        chunk.written = std::move(written);
        output_.Add(std::move(chunk));
        return;
    }
    int64_t byteNs = ByteNs();
    for (size_t i = 0; i < bytes.size(); ++i) {
        Chunk chunk;
        chunk.notBeforeSim = firstByteSim + int64_t(i) * byteNs;
        chunk.bytes = std::string(1, bytes[i]);
        chunk.stream = true;
        if (i == markIndex) {
            chunk.written = written;
            chunk.punctual = true;
        }
        output_.Add(std::move(chunk));
    }
}

// The first line ends on the first whole second that leaves room for the header and the line.
void Modem::StartStream() {
    streamActive_ = true;
    int64_t now = SimNs(clock_);
    if (options_.scenarios.dropAfter == 0) {
        ServiceHangsUp(now + 500 * kNsPerMs, "drop");
        return;
    }
    size_t bytes = 80 + size_t(options_.scenarios.longLength);
    if (options_.banner)
        for (const std::string& text : BannerLines(service_))
            bytes += text.size() + 2;
    int64_t earliest = now + kFirstLineMarginNs + int64_t(bytes) * ByteNs();
    ScheduleLine(FloorDiv(earliest, kNsPerSec) + 1);
}

void Modem::ScheduleLine(int64_t second) {
    const Scenarios& s = options_.scenarios;
    std::string text = FormatTimeLine(service_, second, options_.words);
    if (!options_.mark) text = WithoutMark(text);
    if (s.longLength > 0 && text.size() < size_t(s.longLength))
        text.resize(size_t(s.longLength), '.');
    if (s.nulPosition >= 0 && size_t(s.nulPosition) <= text.size())
        text.insert(size_t(s.nulPosition), 1, '\0');

    int64_t endSim = second * kNsPerSec;
    int64_t byteNs = ByteNs();
    uint64_t call = callId_;
    int service = service_;
    Record* record = &record_;

    if (s.hangupMidAfter >= 0 && linesSent_ == s.hangupMidAfter) {
        // The carrier goes in the middle of this line: half of it, then NO CARRIER.
        std::string half = text.substr(0, text.size() / 2);
        int64_t start =
            byteNs > 0 ? endSim - int64_t(text.size()) * byteNs : endSim - 500 * kNsPerMs;
        SendServiceText(half, start, half.size() - 1,
                        [record, half, service, second](const WriteTimes& t) {
                            JsonLine line("line");
                            line.Str("kind", "partial")
                                .Int("service", service)
                                .Str("text", half)
                                .Int("second", second)
                                .Str("utc", FormatUtc(second));
                            record->Write(line, t.monoNs, t.realNs, t.simNs);
                        });
        ServiceHangsUp(start + int64_t(half.size()) * byteNs + 100 * kNsPerMs, "hangup-mid", false);
        return;
    }

    // The CR is the byte that ends the line: it goes out on the second, the LF after it.
    int64_t start = endSim - int64_t(text.size()) * byteNs;
    SendServiceText(text + "\r\n", start, text.size(),
                    [this, record, text, service, second, call](const WriteTimes& t) {
                        JsonLine line("line");
                        line.Str("kind", "time")
                            .Int("service", service)
                            .Str("text", text)
                            .Int("second", second)
                            .Str("utc", FormatUtc(second));
                        record->Write(line, t.monoNs, t.realNs, t.simNs);
                        AfterLine(call, second);
                    });
}

// Runs when a time-code line has ended: the next one, and what the faults put in between.
void Modem::AfterLine(uint64_t call, int64_t second) {
    if (call != callId_ || !streamActive_ || mode_ != ModemMode::Online) return;
    ++linesSent_;
    const Scenarios& s = options_.scenarios;
    if (s.dropAfter >= 0 && linesSent_ >= s.dropAfter) {
        ServiceHangsUp(second * kNsPerSec + 500 * kNsPerMs, "drop");
        return;
    }
    if (s.garbage) {
        std::string text = GarbageLine();
        int64_t at = second * kNsPerSec + (options_.pace > 0 ? 20 : 500) * kNsPerMs;
        Record* record = &record_;
        int service = service_;
        SendServiceText(text + "\r\n", at, text.size(),
                        [record, text, service](const WriteTimes& t) {
                            JsonLine line("line");
                            line.Str("kind", "garbage")
                                .Int("service", service)
                                .Str("text", text)
                                .Int("second", FloorDiv(t.simNs, kNsPerSec));
                            record->Write(line, t.monoNs, t.realNs, t.simNs);
                        });
    }
    ScheduleLine(second + 1);
}

std::string Modem::GarbageLine() {
    std::uniform_int_distribution<int> length(8, 30);
    std::uniform_int_distribution<int> character(0x20, 0x7e);
    std::string text;
    for (int n = length(random_); n > 0; --n)
        text += char(character(random_));
    return text;
}

// The far end has gone: no more lines (those not yet begun are dropped unless
// `dropPending` is false); the modem says NO CARRIER at `atSim` and is back in command mode.
void Modem::ServiceHangsUp(int64_t atSim, const char* reason, bool dropPending) {
    streamActive_ = false;
    if (dropPending) output_.CancelStream();
    uint64_t call = callId_;
    Chunk chunk;
    chunk.notBeforeSim = atSim;
    chunk.bytes = "\r\nNO CARRIER\r\n";
    Record* record = &record_;
    std::string why = reason;
    chunk.written = [this, record, call, why](const WriteTimes& t) {
        JsonLine line("result");
        line.Str("text", "NO CARRIER");
        record->Write(line, t.monoNs, t.realNs, t.simNs);
        if (call == callId_ && mode_ != ModemMode::Command) EndCall(why.c_str());
    };
    output_.Add(std::move(chunk));
}

void Modem::EndCall(const char* reason) {
    mode_ = ModemMode::Command;
    streamActive_ = false;
    plusCount_ = 0;
    escapeDeadline_ = kNever;
    output_.CancelStream();
    ++callsEnded_;
    JsonLine event("call");
    event.Str("what", "end").Str("reason", reason).Int("lines", linesSent_);
    Log(event);
}

} // namespace sim
