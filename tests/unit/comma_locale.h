// A German locale, whose decimal separator is a comma, taken by the C library for the life of
// the object, as the desktop's locale is once the application object exists; the C locale
// comes back afterwards.
#pragma once

#include <clocale>
#include <cstdio>
#include <string>

class CommaLocale {
  public:
    CommaLocale() {
        const char* before = std::setlocale(LC_ALL, nullptr);
        previous_ = before != nullptr ? before : "C";
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // True when the locale was there to take (scripts/install-deps.sh generates it).
    bool Active() const { return active_; }

    // What the C library's own formatting writes for 1.23 under this locale: "+1,23".
    static std::string LibraryText() {
        char text[16];
        std::snprintf(text, sizeof text, "%+.2lf", 1.23);
        return text;
    }

  private:
    std::string previous_;
    bool active_ = false;
};

// Skips the test when the locale is missing; else checks that the C library really writes a
// comma now, so that a point seen afterwards proves the text does not depend on it.
#define REQUIRE_COMMA_LOCALE(locale)                                                               \
    do {                                                                                           \
        if (!(locale).Active())                                                                    \
            GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/install-deps.sh)";   \
        ASSERT_EQ(CommaLocale::LibraryText(), "+1,23");                                            \
    } while (0)
