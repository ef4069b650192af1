// The program's options: each action, what wins when several are given, and the message of a
// refused one; the help names every option.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/command_line.h"

namespace {

// Puts a program name in front of the options as the first argument, so the parser reads the
// options from the second element on, as a real command line gives them; the vector lives through
// the call, so its data pointer stays valid.
CommandLine Parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "quorvane");
    return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

TEST(CommandLine, EachOptionItsActionAndTheFirstWrongOneNamed) {
    struct Case {
        std::vector<const char*> arguments;
        CommandLineAction action;
        const char* message;
    };
    // The table fixes the precedence: Help wins even after an unknown option, Version wins over
    // Headless, a repeated option is accepted, and of several wrong options only the first is
    // named; case counts, and a plain or empty word is refused as unexpected rather than unknown.
    const std::vector<Case> cases = {
        {{}, CommandLineAction::Window, ""},
        {{"--headless"}, CommandLineAction::Headless, ""},
        {{"--headless", "--headless"}, CommandLineAction::Headless, ""},
        {{"--help"}, CommandLineAction::Help, ""},
        {{"-h"}, CommandLineAction::Help, ""},
        {{"--version"}, CommandLineAction::Version, ""},
        {{"--headless", "--version"}, CommandLineAction::Version, ""},
        {{"--bogus", "--help"}, CommandLineAction::Help, ""}, // help is always given
        {{"--bogus"}, CommandLineAction::Refused, "unknown option '--bogus'"},
        {{"--headless", "-x", "--y"}, CommandLineAction::Refused, "unknown option '-x'"},
        {{"NUV.INI"}, CommandLineAction::Refused, "unexpected argument 'NUV.INI'"},
        {{"--Headless"}, CommandLineAction::Refused, "unknown option '--Headless'"},
        {{""}, CommandLineAction::Refused, "unexpected argument ''"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.arguments)
            shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        const CommandLine line = Parse(c.arguments);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.message, c.message);
    }
}

TEST(CommandLine, HelpNamesEveryOptionAndVersionTheProgram) {
    const std::string help = HelpText();
    for (const char* option : {"--headless", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.back(), '\n');
    // rfind from position 0 can only match at the very start, so this checks that the version text
    // begins with the program's name and a blank.
    EXPECT_EQ(VersionText().rfind("quorvane ", 0), 0u);
    EXPECT_EQ(VersionText().back(), '\n');
}

} // namespace
