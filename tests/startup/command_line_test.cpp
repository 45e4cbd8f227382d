// The program's own options: --version and --help, found among the toolkit's arguments.

#include <gtest/gtest.h>

#include "app/command_line.h"

namespace {

// Only the exact words --version and --help count, and whichever comes first wins. The word after
// -platform or --platform is taken as the platform's name even when it looks like an option, and a
// -platform with nothing after it is ignored.
TEST(CommandLine, VersionAndHelpAreFoundAndEverythingElseRuns) {
    using R = CommandLineRequest;
    const struct {
        const char* what;
        std::vector<std::string> args;
        R expected;
    } cases[] = {
        {"no arguments", {}, R::Run},
        {"a platform", {"-platform", "xcb"}, R::Run},
        {"toolkit options", {"-style", "fusion", "-reverse"}, R::Run},
        {"--version", {"--version"}, R::ShowVersion},
        {"--help", {"--help"}, R::ShowHelp},
        {"after a platform", {"--platform", "offscreen", "--help"}, R::ShowHelp},
        {"the first of both wins", {"--help", "--version"}, R::ShowHelp},
        {"the other order", {"--version", "--help"}, R::ShowVersion},
        {"a platform named --help is a platform", {"-platform", "--help"}, R::Run},
        {"no abbreviations", {"--vers", "-h", "-v", "-help"}, R::Run},
        {"a trailing -platform", {"-platform"}, R::Run},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadCommandLine(c.args), c.expected) << c.what;
}

// The version text must match exactly, including its newline, while the help text only has to
// contain each listed word somewhere and end with a newline.
TEST(CommandLine, TextsNameTheProgramItsOptionsAndEnvironment) {
    EXPECT_EQ(VersionText(), "zorvia (ZorviaⅡ) 3.0.0.0\n");
    const std::string help = HelpText();
    for (const char* word : {"Usage: zorvia", "-platform NAME", "--help", "--version",
                             "ZORVIA_SERVICE_URL", "http_proxy", "XDG_CACHE_HOME",
                             "ZORVIA_CACHE_MAX_MIB", "XDG_CONFIG_HOME", "QT_QPA_PLATFORM"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
    EXPECT_EQ(help.back(), '\n');
}

}  // namespace
