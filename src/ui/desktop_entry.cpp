// Desktop entries as text: the [Desktop Entry] group's keys, the Exec line's quoting and field
// codes, and where an entry's file lies below an applications directory.
#include "ui/desktop_entry.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A string value with its escapes \s \n \t \r \\ undone; other backslashes stay as they are.
std::string Unescape(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape, so it is kept as it is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[i + 1];
        if (next == 's')
            out += ' ';
        else if (next == 'n')
            out += '\n';
        else if (next == 't')
            out += '\t';
        else if (next == 'r')
            out += '\r';
        else if (next == '\\')
            out += '\\';
        else {
            // An unknown escape keeps both characters, so "\x" stays "\x".
            out += '\\';
            out += next;
        }
        ++i;
    }
    return out;
}

// One argument being built.
struct Word {
    std::string text;
    bool started = false;   // something (a character, quotes) made it an argument
    bool wholeFile = false; // it is exactly one file code standing alone
    bool holdsFile = false; // a file code put the file into it
};

} // namespace

// Resets `entry` first, so nothing from an earlier call survives. Keys are taken only inside a
// [Desktop Entry] group; if the group appears twice, a later value of the same key replaces the
// earlier one.
bool ReadDesktopEntry(std::string_view text, DesktopEntry* entry) {
    *entry = DesktopEntry{};
    bool inGroup = false;
    bool found = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        // A last line without '\n' gives `end` as npos; substr(0, npos) then takes the whole rest,
        // and `text` becomes empty so the loop stops.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header stops key reading until a [Desktop Entry] header appears
            // again.
            inGroup = line == "[Desktop Entry]";
            found = found || inGroup;
            continue;
        }
        if (!inGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        if (key == "Exec")
            entry->exec = Unescape(value);
        else if (key == "Terminal")
            entry->terminal = value == "true";
        else if (key == "Hidden")
            entry->hidden = value == "true";
    }
    return found;
}

bool ExpandExecLine(std::string_view exec, const std::string& file,
                    std::vector<std::string>* argv) {
    argv->clear();
    bool fileGiven = false;
    bool fileAsProgram = false; // the program itself would be the file: never run
    Word word;
    // Flushes the word being built. A word that never started (for example one made only of a
    // dropped code such as %i) adds no argument. If the first argument held the file, the line is
    // refused later.
    auto finish = [&]() {
        if (argv->empty() && word.holdsFile) fileAsProgram = true;
        if (word.wholeFile)
            argv->push_back(file);
        else if (word.started)
            argv->push_back(word.text);
        word = Word{};
    };
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' ||
                        exec[i + 1] == '\\')) {
                word.text += exec[++i];
            } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
                word.text += '%';
                ++i;
            } else {
                word.text += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            quoted = true;
            word.started = true;
            // Quotes make a word that is more than a file code alone, even when empty: "" is an
            // argument of its own.
            word.wholeFile = false;
        } else if (c == '\\' && i + 1 < exec.size()) {
            // The next character is taken literally, even a blank. A backslash at the very end
            // fails this test and is kept by the last branch.
            word.text += exec[++i];
            word.started = true;
            word.wholeFile = false;
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                word.text += '%';
                word.started = true;
                word.wholeFile = false;
            } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
                fileGiven = true;
                // Counts as standing alone only when nothing came before the code in this word and
                // a blank or the end follows it. Any character added later clears wholeFile again,
                // so "%fx" gives the file name followed by "x".
                const bool alone = !word.started && (i + 1 == exec.size() || exec[i + 1] == ' ' ||
                                                     exec[i + 1] == '\t' || exec[i + 1] == '\n');
                if (alone) word.wholeFile = true;
                word.holdsFile = true;
                word.text += file;
                word.started = true;
            }
            // Every other code stands for nothing here.
        } else if (c == '%') {
            // A lone '%' at the end stands for nothing.
        } else {
            word.text += c;
            word.started = true;
            word.wholeFile = false;
        }
    }
    // An open quote makes the whole line unreadable, so no partial list is returned.
    if (quoted) {
        argv->clear();
        return false;
    }
    finish();
    // An empty program name, as from `"" %f`, is refused just like no argument at all.
    if (argv->empty() || (*argv)[0].empty() || fileAsProgram) {
        argv->clear();
        return false;
    }
    // With no file code, the file goes last: "gedit -n" with "a.txt" gives {"gedit", "-n",
    // "a.txt"}.
    if (!fileGiven) argv->push_back(file);
    return true;
}

std::vector<std::string> DesktopFileCandidates(const std::string& directory, std::string_view id) {
    std::vector<std::string> candidates;
    constexpr std::string_view kSuffix = ".desktop";
    // The id must be a name followed by ".desktop", must not begin with '.' or '-', and must hold
    // no '/', newline, CR or NUL. The NUL needs the explicit length 4.
    if (id.size() <= kSuffix.size() || id.substr(id.size() - kSuffix.size()) != kSuffix ||
        id.front() == '.' || id.front() == '-' ||
        id.find_first_of(std::string_view("/\n\r\0", 4)) != std::string_view::npos)
        return candidates;
    std::string name(id);
    candidates.push_back(directory + name);
    // The dashes are replaced one after another, keeping the earlier replacements: "a-b-c.desktop"
    // yields a-b-c, then a/b-c, then a/b/c.
    for (std::size_t dash = name.find('-'); dash != std::string::npos;
         dash = name.find('-', dash + 1)) {
        // For "a-.desktop", dash 1 + 1 >= 10 - 8, so no "a/.desktop" candidate is made.
        if (dash + 1 >= name.size() - kSuffix.size()) break; // nothing left for a file name
        name[dash] = '/';
        candidates.push_back(directory + name);
    }
    return candidates;
}
