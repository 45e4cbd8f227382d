#pragma once
// Whether a failed request may succeed when it is made again a little later.

#include <exception>

// True for what can pass: a connect or read failure, a name that did not resolve, a time-out, a
// reply cut short, and the statuses that say "later" (408, 429, 5xx). False for what comes the
// same way next time: any other refused status, a reply this client cannot delimit or that is
// beyond its bounds, something that is no HTTP reply at all. A null failure may pass.
bool RequestFailureMayPass(const std::exception_ptr& failure);
