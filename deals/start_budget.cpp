/*
 * Records launch at construction; the pictures' deadline is capped by the launch window.
 */
#include "deals/start_budget.h"

#include <algorithm>

StartBudget::StartBudget() : StartBudget(Limits()) {}

StartBudget::StartBudget(Limits limits) : m_limits(limits), m_launch(Clock::now()) {}

StartBudget::Clock::time_point StartBudget::picturesDeadline() const {
    // Pictures beginning 50 s after launch: 70 s against 55 s, so 55 s.
    return std::min(Clock::now() + m_limits.pictures, m_launch + m_limits.window);
}
