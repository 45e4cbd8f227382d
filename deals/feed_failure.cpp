/*
 * Rethrows a stored failure to sort it by its type: a feed that was fetched but could not be read
 * is never worth retrying, and a std::exception gives its message.
 */
#include "deals/feed_failure.h"

#include "deals/feed_deals.h"
#include "services/http/request_failure.h"

bool FeedFailureMayPass(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const FeedNotReadable&) {
        return false;
    } catch (...) {
    }
    // A null failure and every other type are judged as request failures.
    return RequestFailureMayPass(failure);
}

std::string FailureMessage(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
    }
    return {};
}
