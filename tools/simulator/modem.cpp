// The modem's command interpreter and its data mode with the "+++" escape.
#include "modem.h"

#include <cctype>

namespace sim {

constexpr size_t kCommandBufferSize = 255; // a longer command line answers ERROR
constexpr size_t kDataLineLimit = 1024;    // data-mode lines are recorded up to this length

// The random engine is seeded from the options, so one seed gives the same run again. Starting
// lastByteSim_ at construction means a first "+++" also needs a full guard time of silence counted
// from then.
Modem::Modem(Options& options, Clock& clock, Output& output, Record& record)
    : options_(options), clock_(clock), output_(output), record_(record), random_(options.seed) {
    lastByteSim_ = SimNs(clock_);
}

// The simulated stamp is the real time moved by the clock's offset, so each event carries
// monotonic, real and simulated time together.
void Modem::Log(JsonLine& line) {
    int64_t real = RealNs();
    record_.Write(line, MonoNs(), real, real + clock_.offsetNs);
}

// Queues bytes with no written call-back. The echo of command characters goes out this way and
// leaves no record.
void Modem::SendRaw(const std::string& bytes) {
    Chunk chunk;
    chunk.bytes = bytes;
    output_.Add(std::move(chunk));
}

// A verbose result word: CR LF word CR LF, recorded once written.
void Modem::Result(const std::string& word, std::function<void()> after) {
    // The silent scenario suppresses every result word, not only some.
    if (options_.scenarios.silent) return;
    Chunk chunk;
    chunk.bytes = "\r\n" + word + "\r\n";
    // The call-back holds the record pointer, the word and `after` by value, so it still works
    // when it runs after Result has returned. The result is logged with the times the bytes were
    // actually written, not when they were queued, and `after` runs only then.
    Record* record = &record_;
    chunk.written = [record, word, after](const WriteTimes& t) {
        JsonLine line("result");
        line.Str("text", word);
        record->Write(line, t.monoNs, t.realNs, t.simNs);
        if (after) after();
    };
    output_.Add(std::move(chunk));
}

void Modem::OnData(const std::string& bytes) {
    for (char ch : bytes) {
        // Each byte is timed on its own, and lastByteSim_ is updated after it is handled, so
        // DataByte compares each byte with the arrival of the one before.
        int64_t now = SimNs(clock_);
        switch (mode_) {
        case ModemMode::Command:
        case ModemMode::OnlineCommand:
            CommandByte(ch);
            break;
        case ModemMode::Dialing: {
            // Any character aborts dialling, as on a real modem.
            ringDeadline_ = kNever;
            mode_ = ModemMode::Command;
            JsonLine line("call");
            line.Str("what", "abort").Str("number", dialString_);
            Log(line);
            // An aborted attempt still counts as an ended call, so Done can be reached through
            // aborts.
            ++callsEnded_;
            Result("NO CARRIER");
            break;
        }
        case ModemMode::Online:
            DataByte(ch, now);
            break;
        }
        lastByteSim_ = now;
    }
}

void Modem::CommandByte(char ch) {
    // The echo goes out before any handling, so CR, LF and backspace are echoed too.
    if (echo_ && !options_.scenarios.silent) SendRaw(std::string(1, ch));
    if (ch == '\n') return;
    if (ch == '\r') {
        std::string line = commandBuffer_;
        bool overflow = commandOverflow_;
        commandBuffer_.clear();
        commandOverflow_ = false;
        // An overlong line is thrown away whole and answers ERROR. The buffer and flag are reset
        // on every CR, so the next line starts clean.
        if (overflow) {
            JsonLine event("command");
            event.Str("text", line).Bool("overflow", true);
            Log(event);
            Result("ERROR");
            return;
        }
        RunCommandLine(line);
        return;
    }
    // Backspace or DEL removes one character, and does nothing on an empty buffer.
    if (ch == '\b' || ch == 127) {
        if (!commandBuffer_.empty()) commandBuffer_.pop_back();
        return;
    }
    // Past 255 characters the rest is dropped and only the flag remembers it.
    if (commandBuffer_.size() < kCommandBufferSize) {
        commandBuffer_ += ch;
    } else {
        commandOverflow_ = true;
    }
}

static void SkipDigits(const std::string& text, size_t& i) {
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])))
        ++i;
}

void Modem::RunCommandLine(const std::string& line) {
    JsonLine event("command");
    // Every line is logged with its mode, even in the silent scenario and even without "AT".
    event.Str("text", line).Str("mode", mode_ == ModemMode::Command ? "command" : "online-command");
    Log(event);
    if (options_.scenarios.silent) return;

    // Text before "AT" is ignored; a line without "AT" gets no answer at all.
    size_t at = std::string::npos;
    // Finds the first "AT" in any letter case. For example, "xxAtZ" gives the body "Z", and "A"
    // alone finds nothing.
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        if (toupper(static_cast<unsigned char>(line[i])) == 'A' &&
            toupper(static_cast<unsigned char>(line[i + 1])) == 'T') {
            at = i;
            break;
        }
    }
    if (at == std::string::npos) return;
    std::string body = line.substr(at + 2);

    bool reset = false, hangUp = false, online = false, dial = false, other = false;
    bool error = false;
    int echo = -1;
    std::string dialString;
    // The scan stops at D or at the first error. `digit` is the digit right after the letter, or 0
    // when there is none, so "E" acts as E0 and "H" as H0, while "H1" does not hang up.
    for (size_t i = 0; i < body.size() && !dial && !error;) {
        char c = char(toupper(static_cast<unsigned char>(body[i])));
        ++i;
        if (c == ' ') continue;
        int digit =
            (i < body.size() && isdigit(static_cast<unsigned char>(body[i]))) ? body[i] - '0' : 0;
        switch (c) {
        case 'D':
            dial = true;
            // Everything after D is the dial string, including any later commands.
            dialString = body.substr(i);
            break;
        case 'Z':
            reset = true;
            SkipDigits(body, i);
            break;
        case 'E':
            echo = digit == 0 ? 0 : 1;
            SkipDigits(body, i);
            break;
        case 'H':
            if (digit == 0) hangUp = true;
            SkipDigits(body, i);
            break;
        case 'O':
            online = true;
            SkipDigits(body, i);
            break;
        case 'S': // S-register: Sn, Sn=v, Sn?
            other = true;
            SkipDigits(body, i);
            if (i < body.size() && body[i] == '=') {
                ++i;
                SkipDigits(body, i);
            } else if (i < body.size() && body[i] == '?') {
                ++i;
            }
            break;
        case '+': // extended command up to ';'
            other = true;
            while (i < body.size() && body[i] != ';')
                ++i;
            if (i < body.size()) ++i;
            break;
        // These prefixes take the next character and its digits as one command, for example "&F0".
        case '&':
        case '\\':
        case '%':
        case '*':
        case '#':
        case '-':
        case ')':
            other = true;
            if (i < body.size()) ++i;
            SkipDigits(body, i);
            break;
        default:
            if (isalpha(static_cast<unsigned char>(c))) {
                other = true;
                SkipDigits(body, i);
            } else {
                // A character that is not a letter at the top level, such as '=' or '?', makes the
                // whole line answer ERROR.
                error = true;
            }
        }
    }
    if (error) {
        Result("ERROR");
        return;
    }
    Scenarios& s = options_.scenarios;
    // With errorInit below 0 the scenario is off. At 0, every line that has an unhandled command
    // answers ERROR. At N, only the first N such lines do.
    if (other && s.errorInit >= 0 && (s.errorInit == 0 || s.errorInitUsed < s.errorInit)) {
        ++s.errorInitUsed;
        Result("ERROR");
        return;
    }
    // Whether the call is connected is read before the reset, and the reset restores echo before
    // any E on the same line applies.
    bool connected = mode_ == ModemMode::OnlineCommand;
    if (reset) {
        echo_ = true;
        if (connected) EndCall("ATZ");
    }
    if (echo >= 0) echo_ = echo == 1;
    if (hangUp && mode_ == ModemMode::OnlineCommand) EndCall("ATH0");
    if (dial) {
        if (mode_ == ModemMode::OnlineCommand) {
            Result("ERROR");
        } else {
            StartDial(dialString);
        }
        // A dial line returns without OK, and a dial while connected answers ERROR instead.
        return;
    }
    if (online) {
        if (mode_ == ModemMode::OnlineCommand) {
            Result("CONNECT");
            mode_ = ModemMode::Online;
            StartStream();
        } else {
            Result("NO CARRIER");
        }
        return;
    }
    Result("OK");
}

// Data mode: "+++" after at least the guard time of silence, then the guard time of silence
// again, escapes to command mode. Until then the pluses are held back; anything else in
// between makes them ordinary data.
void Modem::DataByte(char ch, int64_t now) {
    int64_t guard = int64_t(options_.guardMs) * kNsPerMs;
    // Three held pluses and then any byte cancel the escape, except CR or LF under the lenient
    // option, which restart the guard wait. The held pluses then go out as data, and the byte is
    // handled normally.
    if (plusCount_ == 3) {
        if (options_.lenientEscape && (ch == '\r' || ch == '\n')) {
            escapeDeadline_ = now + guard;
            return;
        }
        escapeDeadline_ = kNever;
        FlushHeldPluses();
    }
    if (ch == '+') {
        // Only the first '+' needs the silence before it; the second and third may follow at any
        // gap. For example, with a 1000 ms guard, a third '+' at 5 s sets the deadline to 6 s.
        if (plusCount_ == 0 && now - lastByteSim_ >= guard) {
            plusCount_ = 1;
            return;
        }
        if (plusCount_ > 0) {
            ++plusCount_;
            if (plusCount_ == 3) escapeDeadline_ = now + guard;
            return;
        }
    } else if (plusCount_ > 0) {
        FlushHeldPluses();
    }
    DataText(ch);
}

void Modem::FlushHeldPluses() {
    // The count is cleared before the pluses are fed back as plain data text.
    int count = plusCount_;
    plusCount_ = 0;
    for (int i = 0; i < count; ++i)
        DataText('+');
}

void Modem::DataText(char ch) {
    if (ch == '\n') return;
    if (ch == '\r') {
        std::string line = dataBuffer_;
        dataBuffer_.clear();
        DataLine(line);
        return;
    }
    // Characters past the limit are dropped, but the cut line still reaches DataLine at its CR.
    if (dataBuffer_.size() < kDataLineLimit) dataBuffer_ += ch;
}

// A line the program sent to the service. "BYE" makes the service hang up; every other line
// ("TELJJY", "%", ...) is taken and ignored.
void Modem::DataLine(const std::string& line) {
    JsonLine event("data");
    event.Str("text", line);
    Log(event);
    std::string word;
    for (char ch : line)
        if (ch != ' ') word += char(toupper(static_cast<unsigned char>(ch)));
    if (word == "BYE" && streamActive_) ServiceHangsUp(SimNs(clock_) + 200 * kNsPerMs, "BYE");
}

void Modem::OnTimers() {
    int64_t now = SimNs(clock_);
    if (ringDeadline_ != kNever && now >= ringDeadline_) {
        ringDeadline_ = kNever;
        AnswerDial();
    }
    if (escapeDeadline_ != kNever && now >= escapeDeadline_) {
        // Held pluses are discarded when the deadline passes. The mode switches to online command
        // only if the call is still in data mode, and the stream's pending output is cancelled.
        escapeDeadline_ = kNever;
        plusCount_ = 0;
        if (mode_ == ModemMode::Online) {
            mode_ = ModemMode::OnlineCommand;
            streamActive_ = false;
            output_.CancelStream();
            JsonLine event("escape");
            Log(event);
            Result("OK");
        }
    }
}

int64_t Modem::NextTimerSim() const {
    return std::min(ringDeadline_, escapeDeadline_);
}

bool Modem::Done() const {
    // With a calls count of 0 the modem never finishes by count. Otherwise it also waits until
    // every queued byte has been written.
    return options_.calls > 0 && callsEnded_ >= options_.calls && output_.Empty();
}

void Modem::OnLineUp() {
    JsonLine event("line_state");
    event.Bool("up", true);
    Log(event);
}

void Modem::OnLineDown() {
    JsonLine event("line_state");
    event.Bool("up", false);
    Log(event);
    // A dropped line discards unsent output and any partial command. A dial in progress counts as
    // an aborted attempt, and a connected call of either kind ends through EndCall.
    output_.Clear();
    commandBuffer_.clear();
    commandOverflow_ = false;
    if (mode_ == ModemMode::Dialing) {
        ringDeadline_ = kNever;
        mode_ = ModemMode::Command;
        ++callsEnded_;
        JsonLine end("call");
        end.Str("what", "abort").Str("number", dialString_);
        Log(end);
    } else if (mode_ != ModemMode::Command) {
        EndCall("dtr");
    }
}

} // namespace sim
