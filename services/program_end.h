#pragma once
// The program on its way out. Whoever runs the program owns one and reaches it once, when the
// program starts to end (the main window closed, a closing signal, the application about to
// quit); nothing ever leaves it again. It is handed to what waits on the network (the HTTP
// clients, the picture pipeline) and to the windows, which read it: once it is reached, no
// request begins and every network wait handed it gives up at its next slice with "The program
// is closing.", so a request never holds a closing process. A wait handed none ends only by its
// own limits. Read and reached from any thread.

#include <atomic>

inline constexpr const char* kProgramClosing = "The program is closing.";

class ProgramEnd {
public:
    ProgramEnd() = default;
    ProgramEnd(const ProgramEnd&) = delete;
    ProgramEnd& operator=(const ProgramEnd&) = delete;

    // From now on the program is ending; reaching it again changes nothing.
    void reach();
    bool reached() const;

private:
    std::atomic<bool> m_reached{false};
};

// For a wait that may have been handed no end (null): true once the end it has is reached.
bool Reached(const ProgramEnd* end);
// Throws ZorviaError(kProgramClosing) once Reached(end).
void ThrowIfReached(const ProgramEnd* end);
