// The fake platform's accessibility and the user's formats: SetClientAccessibleText records
// what the window told; GetTimeFormat writes "14:05" (24 hours, no seconds with TIME_NOSECONDS)
// and GetDateFormat "Sunday, 13 December 2026" (DATE_LONGDATE) or "13/12/2026", unless the test
// makes them fail. Thread-safe; Reset() between tests.
#pragma once

#include <string>
#include <vector>

#include "platform/accessible.h"

namespace FakeAccessible {

struct Told {
    std::string name;
    std::string value;
};

void Reset();                // nothing told, formats work
void FailFormats(bool fail); // GetTimeFormat and GetDateFormat return 0 while set
std::vector<Told> Calls();   // every SetClientAccessibleText, in order

} // namespace FakeAccessible
