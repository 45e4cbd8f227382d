/*
 * Sets and reads the ending flag with sequentially consistent atomic operations, and treats a null
 * end as never reached.
 */
#include "services/program_end.h"

#include "services/errors.h"

void ProgramEnd::reach() {
    m_reached.store(true);
}

bool ProgramEnd::reached() const {
    return m_reached.load();
}

bool Reached(const ProgramEnd* end) {
    return end != nullptr && end->reached();
}

void ThrowIfReached(const ProgramEnd* end) {
    if (Reached(end))
        throw ZorviaError(kProgramClosing);
}
