#include "services/web_address.h"

#include "services/text_utils.h"

namespace {

// The host of an authority "user@host:port", brackets of an IPv6 literal included.
std::string_view HostOf(std::string_view authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return close == std::string_view::npos ? std::string_view()
                                               : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

bool IsWebPageAddress(std::string_view address) {
    for (const char ch : address) {
        const auto byte = static_cast<unsigned char>(ch);
        // The desktop's opener may cut the address at a line break or read it as two.
        if (byte < 0x20 || byte == 0x7F)
            return false;
    }
    std::size_t afterScheme = 0;
    if (StartsWithIgnoringCase(address, 0, "http://"))
        afterScheme = 7;
    else if (StartsWithIgnoringCase(address, 0, "https://"))
        afterScheme = 8;
    else
        return false;
    std::string_view authority = address.substr(afterScheme);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    const std::string_view host = HostOf(authority);
    return !host.empty() && host != "[]";
}
