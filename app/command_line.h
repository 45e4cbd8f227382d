#pragma once
// The program's own command-line options: --version and --help answer on standard output and
// end the program before anything else happens (no lock, no display, no request), so that they
// work in a terminal without a window system. Every other argument is the toolkit's business
// (see platform_choice.h), as before.

#include <string>
#include <vector>

enum class CommandLineRequest { Run, ShowVersion, ShowHelp };

// What the arguments after the program name ask for: the first of --version and --help wins;
// the value that follows -platform or --platform is never read as an option.
CommandLineRequest ReadCommandLine(const std::vector<std::string>& args);

// "zorvia (ZorviaⅡ) 3.0.0.0" and a line break.
std::string VersionText();
// The usage: the options the manual page lists and the environment variables read.
std::string HelpText();
