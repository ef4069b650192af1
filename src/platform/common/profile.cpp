// Profile (INI) files: our own reader and writer with the behaviour the settings code relies
// on. A file is read whole, cut into lines (LF or CR LF), and every line is one of: blank,
// comment (';' or '#'), section header ("[name]"), key line ("name=value") or other text.
// Lookups compare names without regard to case; the first matching key wins. A write edits
// the text in place, keeping every other byte, and replaces the file atomically.
#include "platform/profile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files.h"

namespace {

// Files larger than this are not profile files: reads give the defaults, writes refuse to
// touch them (rewriting would mean holding all of it).
constexpr std::size_t kMaxProfileSize = 64u * 1024u * 1024u;

std::mutex ProfileLock; // one read or read-modify-write at a time within the process

enum class ReadResult { Ok, Missing, Unusable };

enum class LineKind { Blank, Comment, Section, Key, Other };

struct Line {
    std::size_t start = 0;      // first byte of the line
    std::size_t contentEnd = 0; // end of its text, before CR LF / LF
    std::size_t next = 0;       // first byte of the next line
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed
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

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Line line;
        line.start = pos;
        std::size_t newline = text.find('\n', pos);
        line.next = newline == std::string::npos ? text.size() : newline + 1;
        line.contentEnd = newline == std::string::npos ? text.size() : newline;
        if (line.contentEnd > line.start && text[line.contentEnd - 1] == '\r') --line.contentEnd;
        std::string_view content =
            Trim(std::string_view(text).substr(line.start, line.contentEnd - line.start));
        if (content.empty()) {
            line.kind = LineKind::Blank;
        } else if (content.front() == ';' || content.front() == '#') {
            line.kind = LineKind::Comment;
        } else if (content.front() == '[') {
            line.kind = LineKind::Section;
            std::size_t close = content.find(']');
            line.name = Trim(content.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else if (std::size_t equals = content.find('='); equals != std::string_view::npos) {
            line.kind = LineKind::Key;
            line.name = Trim(content.substr(0, equals));
            line.value = Trim(content.substr(equals + 1));
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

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

ReadResult ReadProfile(const std::string& path, std::string& text) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unusable;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxProfileSize) {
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

// The first key line named `key` inside a section named `section`, or -1.
long FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section)
            inSection = SameName(line.name, section);
        else if (inSection && line.kind == LineKind::Key && SameName(line.name, key))
            return static_cast<long>(i);
    }
    return -1;
}

// Looks the key up; true with its value when found.
bool LookUp(const char* section, const char* key, const char* fileName, std::string& value) {
    if (section == nullptr || key == nullptr) return false;
    std::string path;
    bool inConfig = false;
    if (!ResolvePath(fileName, path, inConfig)) return false;
    std::string text;
    if (ReadProfile(path, text) != ReadResult::Ok) return false;
    std::vector<Line> lines = SplitLines(text);
    long found = FindKey(lines, Trim(section), Trim(key));
    if (found < 0) return false;
    value.assign(lines[static_cast<std::size_t>(found)].value);
    return true;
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

} // namespace

int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue,
                          const char* fileName) {
    std::lock_guard<std::mutex> hold(ProfileLock);
    std::string value;
    if (!LookUp(section, key, fileName, value)) return defaultValue;
    return ParseProfileInt(value);
}

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                               char* buffer, DWORD size, const char* fileName) {
    if (buffer == nullptr || size == 0) return 0;
    std::string value;
    {
        std::lock_guard<std::mutex> hold(ProfileLock);
        if (!LookUp(section, key, fileName, value))
            value = defaultValue != nullptr ? defaultValue : "";
    }
    std::size_t length = std::min<std::size_t>(value.size(), size - 1);
    length = std::min(length, std::strlen(value.c_str())); // a NUL byte ends the value
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* fileName) {
    if (section == nullptr) return kFalse;
    std::string_view sectionName = Trim(section);
    if (!UsableName(sectionName, false)) return kFalse;
    std::string_view keyName;
    if (key != nullptr) {
        keyName = Trim(key);
        if (!UsableName(keyName, true)) return kFalse;
    }
    std::string newValue;
    if (value != nullptr) {
        std::string_view v(value);
        v = v.substr(0, v.find_first_of("\r\n"));
        newValue.assign(Trim(v));
    }

    std::lock_guard<std::mutex> hold(ProfileLock);
    std::string path;
    bool inConfig = false;
    if (!ResolvePath(fileName, path, inConfig)) return kFalse;
    std::string text;
    ReadResult read = ReadProfile(path, text);
    if (read == ReadResult::Unusable) return kFalse; // never overwrite what we cannot read
    std::vector<Line> lines = SplitLines(text);

    std::size_t firstBreak = text.find('\n');
    const std::string eol =
        (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r') ? "\r\n"
                                                                                            : "\n";
    std::string updated;

    if (key == nullptr) {
        // Remove every section of that name with all its lines.
        bool inSection = false;
        for (const Line& line : lines) {
            if (line.kind == LineKind::Section) inSection = SameName(line.name, sectionName);
            if (!inSection) updated.append(text, line.start, line.next - line.start);
        }
    } else if (long found = FindKey(lines, sectionName, keyName); found >= 0) {
        const Line& line = lines[static_cast<std::size_t>(found)];
        updated.assign(text, 0, line.start);
        if (value != nullptr) {
            updated.append(keyName).append("=").append(newValue);
            updated.append(text, line.contentEnd, std::string::npos); // its line break and the rest
        } else {
            updated.append(text, line.next, std::string::npos);
        }
    } else if (value == nullptr) {
        return kTrue; // nothing to remove
    } else {
        std::string entry = std::string(keyName) + "=" + newValue + eol;
        // After the last non-blank line of the first section of that name.
        long sectionAt = -1;
        long lastLine = -1;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            if (line.kind == LineKind::Section) {
                if (sectionAt >= 0) break;
                if (SameName(line.name, sectionName)) sectionAt = lastLine = static_cast<long>(i);
            } else if (sectionAt >= 0 && line.kind != LineKind::Blank) {
                lastLine = static_cast<long>(i);
            }
        }
        if (sectionAt >= 0) {
            const Line& line = lines[static_cast<std::size_t>(lastLine)];
            updated.assign(text, 0, line.next);
            if (line.next == 0 || text[line.next - 1] != '\n')
                updated.append(eol); // the last line had no line break
            updated.append(entry);
            updated.append(text, line.next, std::string::npos);
        } else {
            updated = text;
            if (!updated.empty() && updated.back() != '\n') updated.append(eol);
            updated.append("[").append(sectionName).append("]").append(eol).append(entry);
        }
    }

    if (updated == text) return kTrue; // nothing changes (a missing file stays missing)
    if (inConfig) {
        char directory[4096];
        if (GetConfigDirectory(directory, sizeof directory) == 0 || !CreateDirectoryPath(directory))
            return kFalse;
    }
    return ReplaceFileContents(path.c_str(), updated.data(), updated.size());
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return kFalse;
    std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0,
                sizeof(OSVERSIONINFOA) - sizeof(DWORD));
    info->dwMajorVersion = 4;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return kTrue;
}
