#pragma once
// What a failed feed request tells the user, and whether trying it again may help.

#include <exception>
#include <string>

// A feed that could not be fetched may come with a later try (see RequestFailureMayPass); one
// that was fetched and could not be read (FeedNotReadable) comes the same way next time.
bool FeedFailureMayPass(const std::exception_ptr& failure);

// The failure's own message; "" for a failure that carries none.
std::string FailureMessage(const std::exception_ptr& failure);
