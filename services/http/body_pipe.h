#pragma once
// A body handed from the thread that receives it to a thread that reads it as it comes, so that
// the reading of a large reply overlaps its download and the whole body is never held. The
// receiving side is a BodySink; the reading side takes the bytes piece by piece. At most
// kMostHeld bytes wait between the two: a receiver ahead of its reader waits for room.
//
// Either side may stop early. The receiver ends the body (whole, or cut short by a failed
// request); the reader then gets what is left and an end. The reader may stop reading (it has
// what it needs, or has failed): the bytes that still come are dropped, and the receiver never
// waits for room again.
//
// The receiver's wait for room is a wait of its request like any other: it gives up at the
// request's deadline ("Read timed out.") and once the program's end is reached ("The program is
// closing."), and on the user-interface thread it dispatches events between its slices
// (AntiFreeze), so a reader that falls behind never holds the window or the program's end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "services/http/reply_reader.h"

class ProgramEnd;

class BodyPipe : public BodySink {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMostHeld = 1 << 20;
    // The longest the receiver waits for room before it looks at the deadline, the program's
    // end and the pending events again.
    static constexpr std::chrono::milliseconds kWaitSlice{50};

    // A pipe whose receiver waits for room without a bound of its own.
    BodyPipe() = default;
    // One whose receiver gives up waiting for room at `deadline` or once `end` (if any) is
    // reached; `end` outlives the pipe.
    BodyPipe(const ProgramEnd* end, Clock::time_point deadline);
    BodyPipe(const BodyPipe&) = delete;
    BodyPipe& operator=(const BodyPipe&) = delete;

    // Receiving side. Throws ZorviaError when its wait for room gives up; nothing of the piece
    // is kept then.
    void Append(const char* data, std::size_t len) override;
    // No more bytes come: the body is whole, or what came is all there is.
    void end();

    // Reading side. The next piece of the body, valid until the next call; empty once the body
    // has ended and every byte has been read.
    std::string_view next();
    // Nothing more is read; what still comes is dropped.
    void stopReading();

private:
    bool hasRoom() const { return m_readingStopped || m_held < kMostHeld; }

    const ProgramEnd* m_programEnd = nullptr;
    Clock::time_point m_deadline = Clock::time_point::max();
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::string> m_pieces;
    std::size_t m_held = 0;
    std::string m_reading;  // the piece the reader has now
    bool m_ended = false;
    bool m_readingStopped = false;
};
