#include "app/font_config_ahead.h"

FontConfigAhead::FontConfigAhead()
    : m_thread([this] {
          // What the toolkit's font database calls first: it loads the configuration and makes it
          // the current one, once per process.
          if (FcInit())
              m_config = FcConfigGetCurrent();
      }) {}

void FontConfigAhead::wait() {
    if (m_thread.joinable())
        m_thread.join();
}
