// Profile (INI) files: our own reader and writer with the behaviour the settings code relies
// on. A file is read whole, a UTF-8 byte-order mark at its start set aside, and cut into lines
// (LF or CR LF); every line is one of: blank, comment (';' or '#'), section header ("[name]"),
// key line ("name=value") or other text. Lookups compare names without regard to case; the
// first matching key wins; a value in matching quotes loses them. Changes edit the lines in
// memory, keeping every other byte, and the file is replaced once, under a lock that other
// writers (threads or processes) take too.
#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files.h"

namespace {

// Files larger than this are not profile files: reads give the defaults, writes refuse to
// touch them (rewriting would mean holding all of it).
constexpr std::size_t kMaxProfileSize = 64u * 1024u * 1024u;

// How long a writer waits for another writer of the same file before it gives up.
constexpr long kLockWaitMilliseconds = 5000;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class ReadResult { Ok, Missing, Unusable };

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    std::string_view content; // the line's text without its line break
    std::string_view eol;     // "\n" or "\r\n"; "" or "\r" for a last line without a break
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
    bool removed = false;   // taken out by a change
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// A value enclosed in a matching pair of quotes is the text between them.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && IsQuote(value.front()) && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

Line Classify(std::string_view content, std::string_view eol) {
    Line line;
    line.content = content;
    line.eol = eol;
    std::string_view text = Trim(content);
    if (text.empty()) {
        line.kind = LineKind::Blank;
    } else if (text.front() == ';' || text.front() == '#') {
        line.kind = LineKind::Comment;
    } else if (text.front() == '[') {
        line.kind = LineKind::Section;
        std::size_t close = text.find(']');
        line.name = Trim(
            text.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else if (std::size_t equals = text.find('='); equals != std::string_view::npos) {
        line.kind = LineKind::Key;
        line.name = Trim(text.substr(0, equals));
        line.value = Trim(text.substr(equals + 1));
    }
    return line;
}

// One change: set a key, remove a key (no value) or remove a section (no key). Names are
// trimmed and checked, the value cut at its first line break and trimmed.
struct Edit {
    std::string section;
    bool hasKey = false;
    std::string key;
    bool hasValue = false;
    std::string value;
};

// A profile text as lines that can be looked up and changed in memory. Unchanged lines are
// views of the text as read, so writing it back keeps their bytes. Neither copied nor moved:
// the lines point into it.
class Document {
  public:
    Document() = default;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void Load(std::string text) {
        original = std::move(text);
        std::string_view all(original);
        if (all.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
            prefix = all.substr(0, kByteOrderMark.size());
            all.remove_prefix(kByteOrderMark.size());
        }
        while (!all.empty()) {
            std::size_t newline = all.find('\n');
            std::size_t end = newline == std::string_view::npos ? all.size() : newline + 1;
            std::string_view content = all.substr(0, newline);
            if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
            lines.push_back(Classify(content, all.substr(content.size(), end - content.size())));
            all.remove_prefix(end);
        }
    }

    const std::string& Original() const { return original; }

    // The value of the first key `key` in a section `section`; false when there is none.
    bool Find(std::string_view section, std::string_view key, std::string_view& value) const {
        long found = FindKey(section, key);
        if (found < 0) return false;
        value = lines[static_cast<std::size_t>(found)].value;
        return true;
    }

    void Apply(const Edit& edit) {
        if (!edit.hasKey) {
            // Remove every section of that name with all its lines.
            bool inSection = false;
            for (Line& line : lines) {
                if (line.removed) continue;
                if (line.kind == LineKind::Section) inSection = SameName(line.name, edit.section);
                if (inSection) line.removed = true;
            }
            return;
        }
        if (long found = FindKey(edit.section, edit.key); found >= 0) {
            Line& line = lines[static_cast<std::size_t>(found)];
            if (edit.hasValue)
                line = Classify(Own(KeyLine(edit)), line.eol);
            else
                line.removed = true;
            return;
        }
        if (!edit.hasValue) return; // nothing to remove
        const std::string_view eol = LineBreak();
        // After the last non-blank line of the first section of that name.
        long sectionAt = -1;
        long lastLine = -1;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            if (line.removed) continue;
            if (line.kind == LineKind::Section) {
                if (sectionAt >= 0) break;
                if (SameName(line.name, edit.section)) sectionAt = lastLine = static_cast<long>(i);
            } else if (sectionAt >= 0 && line.kind != LineKind::Blank) {
                lastLine = static_cast<long>(i);
            }
        }
        Line entry = Classify(Own(KeyLine(edit)), eol);
        if (sectionAt >= 0) {
            EndLine(lines[static_cast<std::size_t>(lastLine)], eol);
            lines.insert(lines.begin() + lastLine + 1, entry);
        } else {
            for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
                if (it->removed) continue;
                EndLine(*it, eol);
                break;
            }
            lines.push_back(Classify(Own("[" + edit.section + "]"), eol));
            lines.push_back(entry);
        }
    }

    std::string Text() const {
        std::string text;
        text.reserve(original.size() + 64);
        text.append(prefix);
        for (const Line& line : lines) {
            if (line.removed) continue;
            text.append(line.content).append(line.eol);
        }
        return text;
    }

  private:
    long FindKey(std::string_view section, std::string_view key) const {
        bool inSection = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            if (line.removed) continue;
            if (line.kind == LineKind::Section)
                inSection = SameName(line.name, section);
            else if (inSection && line.kind == LineKind::Key && SameName(line.name, key))
                return static_cast<long>(i);
        }
        return -1;
    }

    // The file's line break: that of its first line with one, LF for a file without.
    std::string_view LineBreak() const {
        for (const Line& line : lines)
            if (!line.removed && !line.eol.empty() && line.eol.back() == '\n')
                return line.eol == "\r\n" ? "\r\n" : "\n";
        return "\n";
    }

    // Gives the last line of the file, which may lack a line break, one.
    void EndLine(Line& line, std::string_view eol) {
        if (line.eol.empty() || line.eol.back() != '\n')
            line.eol = Own(std::string(line.eol) + std::string(eol));
    }

    // "key=value"; a value that would read back without its enclosing quotes gets another
    // pair, so that it reads back as written.
    static std::string KeyLine(const Edit& edit) {
        std::string_view value = edit.value;
        if (Unquote(value).size() != value.size())
            return edit.key + "=" + value.front() + edit.value + value.front();
        return edit.key + "=" + edit.value;
    }

    std::string_view Own(std::string text) {
        owned.push_back(std::move(text));
        return owned.back();
    }

    std::string original;          // the text as read
    std::string_view prefix;       // a UTF-8 byte-order mark the text began with
    std::deque<std::string> owned; // text of changed and added lines (stable addresses)
    std::vector<Line> lines;       // every line, in order
};

// The path of a profile file: a bare name lives in the configuration directory.
bool ResolvePath(const char* fileName, std::string& path, bool& inConfigDirectory) {
    if (fileName == nullptr || fileName[0] == '\0') return false;
    inConfigDirectory = std::strchr(fileName, '/') == nullptr;
    if (!inConfigDirectory) {
        path = fileName;
        return true;
    }
    char directory[4096];
    if (GetConfigDirectory(directory, sizeof directory) == 0) return false;
    path = std::string(directory) + fileName;
    return true;
}

// The file a profile path stands for, in `target`. A final symbolic link is followed only
// when it and the file it leads to belong to the user running the program (a dotfiles habit);
// any other link and a link that leads nowhere are unusable.
ReadResult ResolveTarget(const std::string& path, std::string& target, bool& followed) {
    target = path;
    followed = false;
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unusable;
    if (!S_ISLNK(link.st_mode)) return ReadResult::Ok;
    followed = true;
    if (link.st_uid != ::geteuid()) return ReadResult::Unusable;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return ReadResult::Unusable;
    target = resolved;
    std::free(resolved);
    return ReadResult::Ok;
}

// Reads the profile at `path` into `text`; `target` gets the path of the file itself (see
// ResolveTarget). Only a regular file of a sane size is read, and a followed link's file only
// when it is ours. Never blocks (a FIFO is not waited for).
ReadResult ReadProfile(const std::string& path, std::string& target, std::string& text) {
    text.clear();
    bool followed = false;
    ReadResult resolved = ResolveTarget(path, target, followed);
    if (resolved != ReadResult::Ok) return resolved;
    int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return (errno == ENOENT && !followed) ? ReadResult::Missing : ReadResult::Unusable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxProfileSize ||
        (followed && st.st_uid != ::geteuid())) {
        ::close(fd);
        return ReadResult::Unusable;
    }
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    bool failed = false;
    while (done < text.size()) {
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failed = true;
            break;
        }
        if (n == 0) break; // the file shrank meanwhile
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (failed) {
        text.clear();
        return ReadResult::Unusable;
    }
    text.resize(done);
    return ReadResult::Ok;
}

// Reads the profile named `fileName` into `document`.
ReadResult LoadProfile(const char* fileName, Document& document) {
    std::string path, target, text;
    bool inConfig = false;
    if (!ResolvePath(fileName, path, inConfig)) return ReadResult::Unusable;
    ReadResult result = ReadProfile(path, target, text);
    document.Load(result == ReadResult::Ok ? std::move(text) : std::string());
    return result;
}

// Signed decimal: optional sign, then the leading digits; saturated to 32 bits.
int ParseProfileInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > std::int64_t{INT32_MAX} + 1) magnitude = std::int64_t{INT32_MAX} + 1;
    }
    std::int64_t result = negative ? -magnitude : magnitude;
    if (result > INT32_MAX) result = INT32_MAX;
    return static_cast<int>(result);
}

DWORD CopyValue(std::string_view value, char* buffer, DWORD size) {
    std::size_t length = std::min<std::size_t>(value.size(), size - 1);
    const void* nul = std::memchr(value.data(), '\0', length); // a NUL byte ends the value
    if (nul != nullptr)
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - value.data());
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}

int LookUpInt(const Document& document, const char* section, const char* key, int defaultValue) {
    std::string_view value;
    if (section == nullptr || key == nullptr || !document.Find(Trim(section), Trim(key), value))
        return defaultValue;
    return ParseProfileInt(Unquote(value));
}

DWORD LookUpString(const Document& document, const char* section, const char* key,
                   const char* defaultValue, char* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    std::string_view value;
    if (section == nullptr || key == nullptr || !document.Find(Trim(section), Trim(key), value))
        value = defaultValue != nullptr ? defaultValue : "";
    else
        value = Unquote(value);
    return CopyValue(value, buffer, size);
}

// A section or key name a write can use: not empty, on one line, and not read back as
// something else (a section name holding ']', a key holding '=' or starting like a comment
// or a section).
bool UsableName(std::string_view name, bool isKey) {
    if (name.empty()) return false;
    for (char c : name)
        if (c == '\n' || c == '\r') return false;
    if (isKey) {
        if (name.find('=') != std::string_view::npos) return false;
        if (name.front() == ';' || name.front() == '#' || name.front() == '[') return false;
    } else if (name.find(']') != std::string_view::npos) {
        return false;
    }
    return true;
}

bool MakeEdit(const char* section, const char* key, const char* value, Edit& edit) {
    if (section == nullptr) return false;
    std::string_view sectionName = Trim(section);
    if (!UsableName(sectionName, false)) return false;
    edit.section.assign(sectionName);
    edit.hasKey = key != nullptr;
    if (key != nullptr) {
        std::string_view keyName = Trim(key);
        if (!UsableName(keyName, true)) return false;
        edit.key.assign(keyName);
    }
    edit.hasValue = value != nullptr;
    if (value != nullptr) {
        std::string_view v(value);
        v = v.substr(0, v.find_first_of("\r\n"));
        edit.value.assign(Trim(v));
    }
    return true;
}

long MillisecondsSince(const timespec& start) {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// The writers' lock of one profile file: an flock on "<name>.lock" beside the name (on the
// file itself where the directory refuses the lock file; the file is then written in place,
// so it stays the same file). Waits at most kLockWaitMilliseconds.
class WriterLock {
  public:
    WriterLock() = default;
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    ~WriterLock() {
        if (fd >= 0) ::close(fd);
    }

    bool Take(const std::string& path, const std::string& target) {
        const std::string lockPath = path + ".lock";
        fd = ::open(lockPath.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0644);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
        timespec start;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return false;
            if (MillisecondsSince(start) >= kLockWaitMilliseconds) return false;
            timespec pause{0, 5 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        return true;
    }

  private:
    int fd = -1;
};

// Applies `edits` to the profile `fileName` and writes it once: under the writers' lock the
// file is read afresh, so that changes other writers made meanwhile are kept.
bool CommitEdits(const char* fileName, const std::vector<Edit>& edits) {
    std::string path;
    bool inConfig = false;
    if (!ResolvePath(fileName, path, inConfig)) return false;
    if (edits.empty()) return true;
    const std::string directory = path.substr(0, path.find_last_of('/') + 1);
    struct stat st;
    if (!directory.empty() && ::stat(directory.c_str(), &st) != 0) {
        // No directory, so no file: create them only for edits that leave something.
        Document empty;
        empty.Load(std::string());
        for (const Edit& edit : edits)
            empty.Apply(edit);
        if (empty.Text().empty()) return true;
        if (!inConfig || !CreateDirectoryPath(directory.c_str())) return false;
    }

    std::string target, text;
    bool followed = false;
    if (ResolveTarget(path, target, followed) == ReadResult::Unusable) return false;
    WriterLock lock;
    if (!lock.Take(path, target)) return false;
    // Read now that no other writer runs; what cannot be read is never written over.
    if (ReadProfile(path, target, text) == ReadResult::Unusable) return false;
    Document document;
    document.Load(std::move(text));
    for (const Edit& edit : edits)
        document.Apply(edit);
    std::string updated = document.Text();
    if (updated == document.Original()) {
        RemoveReplacementLeftovers(target.c_str()); // nothing changes; a killed save's leftovers go
        return true;
    }
    return ReplaceFileContents(target.c_str(), updated.data(), updated.size()) != 0;
}

} // namespace

// ---- one key at a time --------------------------------------------------------------------

int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const char* fileName) {
    Document document;
    LoadProfile(fileName, document);
    return LookUpInt(document, section, key, defaultValue);
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName) {
    if (buffer == nullptr || size == 0) return 0;
    Document document;
    LoadProfile(fileName, document);
    return LookUpString(document, section, key, defaultValue, buffer, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    Edit edit;
    if (!MakeEdit(section, key, value, edit)) return kFalse;
    return CommitEdits(fileName, {edit}) ? kTrue : kFalse;
}

// ---- many keys, one read and one write ----------------------------------------------------

struct ProfileFile::State {
    std::string fileName;    // as the caller named it
    Document document;       // the file as read, with the changes made so far
    std::vector<Edit> edits; // the changes, in order, for Commit
    bool readable = false;   // read, or absent
};

ProfileFile::ProfileFile(const char* fileName, bool readNow) : state(new State) {
    if (fileName != nullptr) state->fileName = fileName;
    if (readNow) {
        state->readable = LoadProfile(fileName, state->document) != ReadResult::Unusable;
    } else {
        state->document.Load(std::string());
        state->readable = true; // Commit reads it under the lock
    }
}

ProfileFile::~ProfileFile() = default;

bool ProfileFile::Readable() const {
    return state->readable;
}

int ProfileFile::GetInt(const char* section, const char* key, int defaultValue) const {
    return LookUpInt(state->document, section, key, defaultValue);
}

DWORD ProfileFile::GetString(const char* section, const char* key, const char* defaultValue,
                             char* buffer, DWORD size) const {
    return LookUpString(state->document, section, key, defaultValue, buffer, size);
}

bool ProfileFile::WriteString(const char* section, const char* key, const char* value) {
    Edit edit;
    if (!MakeEdit(section, key, value, edit)) return false;
    state->document.Apply(edit);
    state->edits.push_back(std::move(edit));
    return true;
}

bool ProfileFile::Commit() {
    if (!state->readable) return false; // never write over what could not be read
    if (!CommitEdits(state->fileName.c_str(), state->edits)) return false;
    state->edits.clear();
    return true;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return kFalse;
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0,
                sizeof(OSVERSIONINFOA) - sizeof(DWORD));
    info->dwMajorVersion = 4;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return kTrue;
}
