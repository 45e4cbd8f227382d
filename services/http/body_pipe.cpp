#include "services/http/body_pipe.h"

void BodyPipe::Append(const char* data, std::size_t len) {
    if (len == 0)
        return;
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold, [this] { return m_readingStopped || m_held < kMostHeld; });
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
