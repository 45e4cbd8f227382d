/*
 * Hands body bytes from a receiving thread to a reading thread through a queue of pieces guarded
 * by one mutex and one condition variable. Append waits while kMostHeld bytes or more are queued.
 * next waits for a piece or the end. Every change notifies both sides.
 */
#include "services/http/body_pipe.h"

#include "services/errors.h"
#include "services/http/anti_freeze.h"
#include "services/http/socket_stream.h"
#include "services/program_end.h"

BodyPipe::BodyPipe(const ProgramEnd* end, Clock::time_point deadline)
    : m_programEnd(end), m_deadline(deadline) {}

void BodyPipe::Append(const char* data, std::size_t len) {
    if (len == 0)
        return;
    std::unique_lock<std::mutex> hold(m_lock);
    // Room only means "below kMostHeld", so one piece may push the queue past it: with 1 MiB minus
    // one byte held, a 64 KiB piece still goes in.
    while (!hasRoom()) {
        if (Reached(m_programEnd))
            throw ZorviaError(kProgramClosing);
        const Clock::time_point now = Clock::now();
        if (now >= m_deadline)
            throw ZorviaError(kReadTimedOut);
        const Clock::time_point sliceEnd =
            m_deadline - now > kWaitSlice ? now + kWaitSlice : m_deadline;
        if (m_changed.wait_until(hold, sliceEnd, [this] { return hasRoom(); }))
            break;
        // Events are dispatched without the lock: one of them may end the program, and the
        // reader goes on meanwhile.
        hold.unlock();
        AntiFreeze::BetweenSlices(m_programEnd);
        hold.lock();
    }
    // A stopped reader makes room at once, and the piece is dropped here.
    if (m_readingStopped)
        return;
    m_pieces.emplace_back(data, len);
    m_held += len;
    m_changed.notify_all();
}

void BodyPipe::end() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_ended = true;
    m_changed.notify_all();
}

std::string_view BodyPipe::next() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_ended || !m_pieces.empty(); });
    if (m_pieces.empty()) {
        m_reading.clear();
        return {};
    }
    // The piece is moved into m_reading so that the returned view stays valid after the lock is
    // released.
    m_reading = std::move(m_pieces.front());
    m_pieces.pop_front();
    m_held -= m_reading.size();
    m_changed.notify_all();
    return m_reading;
}

void BodyPipe::stopReading() {
    const std::lock_guard<std::mutex> hold(m_lock);
    m_readingStopped = true;
    m_pieces.clear();
    m_held = 0;
    m_changed.notify_all();
}
