#pragma once
// The font configuration, loaded on a thread of its own from the launch on.
//
// The first text the start lays out waits while fontconfig reads its configuration files and
// font caches, several milliseconds spent on the user-interface thread before the splash. That
// configuration is the process's own, not the toolkit's: loaded here while the application object
// connects to the display, the toolkit's font database later finds it made and only reads it.
// Where no thread can be made for it, wait() loads it on the calling thread instead.

#include <thread>

#include <fontconfig/fontconfig.h>

class FontConfigAhead {
public:
    // Starts loading at once; needs nothing of the toolkit. Never throws for want of a thread.
    FontConfigAhead();
    // Waits for the loading to end: it cannot be cut short, and the first text would wait for it
    // anyway.
    ~FontConfigAhead() = default;
    FontConfigAhead(const FontConfigAhead&) = delete;
    FontConfigAhead& operator=(const FontConfigAhead&) = delete;

    // Waits until the configuration is loaded (loads it here when no thread could); called
    // before anything lays out text, so that the toolkit does not start a second loading of its
    // own beside this one.
    void wait();
    // The configuration loaded, which from then on is the process's current one; null before
    // wait() or when fontconfig could not load any.
    FcConfig* config() const { return m_config; }

private:
    void load();

    FcConfig* m_config = nullptr;
    bool m_loaded = false;
    // Last, so that it starts once the member it sets exists, and is joined first.
    std::jthread m_thread;
};
