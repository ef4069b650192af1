// Fuzz target for the profile (INI) reader and writer. The input is the file itself. Every
// iteration reads keys of it, writes to it and checks what must always hold:
//  - a string read is terminated inside its buffer and its length is what was returned;
//  - a key written reads back as written, and a key removed reads back as absent;
//  - a write into a section the file did not have keeps every byte the file had before.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile.h"

namespace {

std::string Scratch;   // the scratch directory, made once and removed at exit
std::string Directory; // the configuration directory inside it
std::string File;      // its NUV.INI

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "profile_fuzz: %s\n", what);
        std::abort();
    }
}

void Store(const uint8_t* data, size_t size) {
    int fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Check(fd >= 0, "cannot write the input file");
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        Check(n > 0, "short write of the input file");
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

std::string Load() {
    std::string text;
    FILE* in = std::fopen(File.c_str(), "rb");
    if (in == nullptr) return text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        text.append(chunk, n);
    std::fclose(in);
    return text;
}

void ReadString(const char* section, const char* key, DWORD size) {
    char buffer[96];
    std::memset(buffer, '#', sizeof buffer);
    DWORD n = GetPrivateProfileStringA(section, key, "dflt", buffer, size, "NUV.INI");
    if (size == 0) {
        Check(n == 0 && buffer[0] == '#', "a zero-size read wrote something");
        return;
    }
    Check(n < size, "string longer than its buffer");
    Check(buffer[n] == '\0' && std::strlen(buffer) == n, "string length and terminator differ");
    Check(buffer[size] == '#' || size == sizeof buffer, "wrote past the buffer");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory when the machine has /dev/shm: every write is flushed to disk otherwise.
    char pattern[] = "/dev/shm/quorvane-fuzz-XXXXXX";
    char fallback[] = "/tmp/quorvane-fuzz-XXXXXX";
    char* made = ::mkdtemp(pattern);
    if (made == nullptr) made = ::mkdtemp(fallback);
    if (made == nullptr) std::abort();
    ::setenv("XDG_CONFIG_HOME", made, 1);
    Scratch = made;
    Directory = Scratch + "/quorvane";
    ::mkdir(Directory.c_str(), 0700);
    File = Directory + "/NUV.INI";
    std::atexit([] { std::system(("rm -rf '" + Scratch + "'").c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    Store(data, size);

    // Reads of fixed names and of a name taken from the input.
    std::string name(reinterpret_cast<const char*>(data), size < 12 ? size : 12);
    name = name.c_str();
    const char* keys[] = {"Wait", "Options", "", "Com", name.c_str()};
    for (const char* key : keys) {
        GetPrivateProfileIntA("NUV", key, -5, "NUV.INI");
        GetPrivateProfileIntA(name.c_str(), key, 7, "NUV.INI");
        ReadString("NUV", key, 80);
        ReadString("nuv", key, static_cast<DWORD>(size % 8));
        ReadString(name.c_str(), key, 95);
    }

    // A write reads back.
    if (WritePrivateProfileStringA("NUV", "Wait", "123", "NUV.INI"))
        Check(GetPrivateProfileIntA("NUV", "Wait", -1, "NUV.INI") == 123, "written key lost");
    if (!name.empty() && WritePrivateProfileStringA("NUV", name.c_str(), "v=1;2", "NUV.INI")) {
        char back[16];
        GetPrivateProfileStringA("NUV", name.c_str(), "", back, sizeof back, "NUV.INI");
        Check(std::strcmp(back, "v=1;2") == 0, "written name does not read back");
    }

    // A new section keeps every byte that was there.
    std::string lower(reinterpret_cast<const char*>(data), size);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("fuzzz") == std::string::npos) {
        const std::string before = Load();
        Check(WritePrivateProfileStringA("FuzzZ", "k", "v", "NUV.INI") != 0,
              "write of a new section failed");
        const std::string after = Load();
        Check(after.compare(0, before.size(), before) == 0, "a write changed earlier bytes");
        char probe[8];
        GetPrivateProfileStringA("FuzzZ", "k", "absent", probe, sizeof probe, "NUV.INI");
        Check(std::strcmp(probe, "v") == 0, "new section does not read back");
    }

    // Removing a key again and again makes it absent, one duplicate at a time.
    const std::string text = Load();
    size_t lines = 2;
    for (char c : text)
        lines += c == '\n';
    for (size_t i = 0; GetPrivateProfileIntA("NUV", "Wait", -77, "NUV.INI") != -77 ||
                       GetPrivateProfileIntA("NUV", "Wait", -78, "NUV.INI") != -78;
         ++i) {
        Check(i < lines, "a removed key does not go away");
        Check(WritePrivateProfileStringA("NUV", "Wait", nullptr, "NUV.INI") != 0,
              "removing a key failed");
    }
    return 0;
}
