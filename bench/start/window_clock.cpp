// Times a program from its launch to a window of it on screen, the way `xdotool search
// --onlyvisible --name` sees one (a viewable window anywhere in the tree whose name matches), but
// watched from one process that wakes on the display's events and looks every few milliseconds,
// rather than by starting xdotool again and again beside the program being timed.
//
//   zorvia_window_clock --out FILE TITLE_REGEX PROGRAM [ARGS...]
//
// Starts PROGRAM, writes "MILLISECONDS WINDOW_ID PID" to FILE once the window is there, then waits
// for PROGRAM to end (whoever reads FILE closes the window) and ends with its status. Gives up
// after two minutes (status 124).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <regex.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string NameOf(Display* display, Window window, Atom netWmName, Atom utf8) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && type == utf8) {
        name.assign(reinterpret_cast<char*>(data), count);
    }
    if (data != nullptr)
        XFree(data);
    if (!name.empty())
        return name;
    char* plain = nullptr;
    if (XFetchName(display, window, &plain) && plain != nullptr) {
        name = plain;
        XFree(plain);
    }
    return name;
}

// The first viewable window under `parent` whose name matches, or None.
Window FindViewable(Display* display, Window parent, const regex_t& title, Atom netWmName,
                    Atom utf8) {
    Window root = None, up = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes))
            continue;
        if (attributes.map_state == IsViewable &&
            regexec(&title, NameOf(display, children[i], netWmName, utf8).c_str(), 0, nullptr, 0) ==
                0)
            found = children[i];
        else
            found = FindViewable(display, children[i], title, netWmName, utf8);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;  // a window that went away between the listing and the look at it
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || std::strcmp(argv[1], "--out") != 0) {
        std::fputs("usage: zorvia_window_clock --out FILE TITLE_REGEX PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    const std::string out = argv[2];
    // POSIX extended syntax, as xdotool's own matching uses.
    regex_t title;
    if (regcomp(&title, argv[3], REG_EXTENDED | REG_NOSUB) != 0) {
        std::fputs("zorvia_window_clock: bad title pattern\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("zorvia_window_clock: no display\n", stderr);
        return 2;
    }
    XSetErrorHandler(IgnoreXError);
    const Window root = DefaultRootWindow(display);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[4], argv + 4);
        _exit(127);
    }
    if (child < 0)
        return 2;

    Window window = None;
    int status = 0;
    bool ended = false;
    while (window == None && Clock::now() - start < std::chrono::minutes(2)) {
        window = FindViewable(display, root, title, netWmName, utf8);
        if (window != None)
            break;
        if (waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            break;
        }
        // Woken by the display (a window made, mapped, moved into a frame) or after 2 ms.
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        poll(&connection, 1, 2);
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    const long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    XCloseDisplay(display);
    regfree(&title);
    if (ended)
        return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    if (window == None) {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
        return 124;
    }
    {
        std::ofstream result(out + ".part");
        result << ms << ' ' << window << ' ' << child << '\n';
    }
    std::rename((out + ".part").c_str(), out.c_str());
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
