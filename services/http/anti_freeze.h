#pragma once
// The process-wide responsiveness hook. While an AntiFreeze object exists, network waits on the
// user-interface thread are cut into slices and pending Qt events are dispatched between them
// (250 ms slices for reads, 125 ms for connects, with a 120 s connect limit). Without one,
// waits block outright.
//
// Every network wait runs the same way: it gives up as it starts when the program's end it was
// handed is reached (see program_end.h), then waits in slices of at most IdleTimeOutMs
// (ConnectSliceMs while connecting or resolving) with BetweenSlices after each slice that brought
// nothing. Waits off the user-interface thread are sliced too, only to notice the program's end.

class ProgramEnd;

class AntiFreeze {
public:
    AntiFreeze();
    ~AntiFreeze();
    AntiFreeze(const AntiFreeze&) = delete;
    AntiFreeze& operator=(const AntiFreeze&) = delete;

    // True while an AntiFreeze exists and the caller runs on the user-interface thread.
    static bool InForce();

    // Dispatches every pending event when InForce(); does nothing otherwise.
    static void DispatchPendingEvents();
    // Between two slices of a wait, on whatever thread it runs: DispatchPendingEvents, then
    // ThrowIfReached(end) (an event may just have closed the program).
    static void BetweenSlices(const ProgramEnd* end);

    static constexpr int IdleTimeOutMs = 250;
    static constexpr int ConnectSliceMs = 125;
};
