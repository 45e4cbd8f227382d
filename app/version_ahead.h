#pragma once
// The service's version asked for on a thread of its own, so that the user-interface thread can
// load what the splash and the first tiles need while the answer is on its way. It stays the
// start's first request: the caller sends nothing else until take() has returned. Where no
// thread can be made for it, take() asks on the calling thread.

#include <QObject>
#include <atomic>
#include <string>
#include <thread>

class ProgramEnd;
class StartBudget;

class VersionAhead {
public:
    // Sends the request at once (FetchServiceVersion, within the budget's version limit); it
    // gives up, as every request does, once the program's end is reached. Made on the
    // user-interface thread; the budget and the end must outlive it. Never throws for want of
    // a thread.
    VersionAhead(const StartBudget& budget, const ProgramEnd& end);
    // Waits for the request to end: soon once the program's end is reached. Should the request
    // be stuck where it cannot give up, the start-up's EndWatchdog ends the process instead.
    ~VersionAhead() = default;
    VersionAhead(const VersionAhead&) = delete;
    VersionAhead& operator=(const VersionAhead&) = delete;

    // True once the request has ended, answered or not. False until take() where it was not
    // sent ahead.
    bool answered() const { return m_answered.load(std::memory_order_acquire); }
    // The version, or the program's own when the request failed. Until the request has ended,
    // the calling thread serves its events, as it does during any request on it: a signal that
    // comes meanwhile reaches the program's end, and the request gives up at once.
    std::string take();

private:
    void ask();

    const StartBudget& m_budget;
    const ProgramEnd& m_end;
    std::string m_version;
    std::atomic<bool> m_answered{false};
    // Lives on the user-interface thread: the request's end is posted to it, which wakes take().
    QObject m_wakeUp;
    // Last, so that it starts once everything it touches exists, and is joined first.
    std::jthread m_thread;
};
