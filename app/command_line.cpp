/*
 * Answers whether the program should run or only print its version or usage. The arguments are
 * scanned left to right, and the first --version or --help found decides the answer. Any other
 * argument is passed over, and Run is returned when neither option appears. The texts printed for
 * those two requests are built by VersionText and HelpText.
 */
#include "app/command_line.h"

#include "app/message_boxes.h"
#include "app/startup.h"

CommandLineRequest ReadCommandLine(const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--version")
            return CommandLineRequest::ShowVersion;
        if (arg == "--help")
            return CommandLineRequest::ShowHelp;
        // The value is skipped: {"-platform", "--help"} returns Run, because "--help" is taken as
        // the platform name. When the option is the last argument, the loop simply ends.
        if (arg == "-platform" || arg == "--platform")
            ++i;  // its value names a platform, whatever it looks like
    }
    return CommandLineRequest::Run;
}

std::string VersionText() {
    // The program's title and version constants are joined into one line that ends in a newline.
    return std::string("zorvia (") + kApplicationTitle + ") " + kProgramVersion + "\n";
}

// The text is fixed, so the defaults and paths it states are not read from the environment here.
std::string HelpText() {
    return "Usage: zorvia [-platform NAME]\n"
           "       zorvia --help | --version\n"
           "\n"
           "Shows the current group-buy deals of the marketplace in a scrolling grid and opens\n"
           "a details window for a deal.\n"
           "\n"
           "Options:\n"
           "  -platform NAME, --platform NAME\n"
           "                  the window-system platform Qt uses (xcb, wayland, offscreen, ...)\n"
           "  --help          print this help and exit\n"
           "  --version       print the program's name and version and exit\n"
           "\n"
           "Environment:\n"
           "  ZORVIA_SERVICE_URL  the vendor service (default http://127.0.0.1:8787)\n"
           "  http_proxy          the HTTP proxy, when the proxy setting file\n"
           "                      ($XDG_CONFIG_HOME/zorvia/internet-settings.reg) holds no\n"
           "                      ProxyEnable value\n"
           "  XDG_CACHE_HOME      the cache folder (default ~/.cache); the deal pictures are\n"
           "                      kept in zorvia/image below it\n"
           "  ZORVIA_CACHE_MAX_MIB\n"
           "                      the most the deal pictures may take, in MiB (default 256,\n"
           "                      and at most a tenth of the free space of their disk)\n"
           "  XDG_CONFIG_HOME     the configuration folder (default ~/.config)\n"
           "  QT_QPA_PLATFORM     Qt's window-system platform; on a Wayland session the program\n"
           "                      asks for xcb (XWayland), then wayland, unless this or\n"
           "                      -platform names one\n"
           "\n"
           "See zorvia(1) for the keys and the files.\n";
}
