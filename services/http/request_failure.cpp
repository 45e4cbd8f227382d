/*
 * Sorts a failed request by rethrowing its exception and catching it by type: late-answering
 * statuses, timeouts and connection failures may pass, framing and size errors do not.
 */
#include "services/http/request_failure.h"

#include <string_view>

#include "services/http/http_client.h"
#include "services/http/reply_reader.h"

bool RequestFailureMayPass(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const HttpStatusError& status) {
        const int code = status.code();
        return code == 408 || code == 429 || (code >= 500 && code <= 599);
    } catch (const FramingError&) {
        return false;
    } catch (const std::exception& other) {
        // Matched by exact message text, so any other std::exception counts as passable.
        const std::string_view what = other.what();
        return what != kReplyTooLarge && what != kHeadersTooLarge && what != kNotAReply;
    } catch (...) {
    }
    // Reached by a null failure and by anything not derived from std::exception.
    return true;
}
