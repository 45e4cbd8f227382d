// ZorviaII: the program entry. The start-up sequence lives in app/startup.cpp; --version and
// --help are answered here, before it takes the lock or opens the display.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"

// A text that could not be written (a closed or full standard output) ends with status 1.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    switch (ReadCommandLine(args)) {
        case CommandLineRequest::ShowVersion:
            std::fputs(VersionText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLineRequest::ShowHelp:
            std::fputs(HelpText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case CommandLineRequest::Run:
            break;
    }
    return RunZorvia(argc, argv);
}
