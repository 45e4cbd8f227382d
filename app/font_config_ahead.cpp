#include "app/font_config_ahead.h"

#include <system_error>

FontConfigAhead::FontConfigAhead() {
    try {
        m_thread = std::jthread([this] { load(); });
    } catch (const std::system_error&) {
        // No thread to spare: the loading waits for wait(), where it was needed anyway.
    }
}

void FontConfigAhead::wait() {
    if (m_thread.joinable())
        m_thread.join();
    if (!m_loaded)
        load();
}

void FontConfigAhead::load() {
    // What the toolkit's font database calls first: it loads the configuration and makes it the
    // current one, once per process.
    if (FcInit())
        m_config = FcConfigGetCurrent();
    m_loaded = true;
}
