// Which addresses may reach the desktop, and the opener that enforces it for every caller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/desktop_opener.h"
#include "services/web_address.h"

namespace {

// One row of the shared table: an address, and whether IsWebPageAddress must accept it. Both tests
// read the same rows, so each new case checks the predicate and the opener together.
struct AddressCase {
    std::string address;
    bool isWebPage;
};

// Accepted rows take http or https in any letter case, then "//" and a non-empty host (a name,
// IPv4, or bracketed IPv6), with optional userinfo, port, query or fragment. Rejected rows include
// other schemes, bare paths, option-like strings, empty hosts, a single slash, a leading space,
// and CR, LF, NUL or DEL. The NUL row gives the length 19 explicitly so the string keeps the NUL
// and the "x" after it.
const AddressCase kAddresses[] = {
    {"http://item.example.test/x?id=1", true},
    {"https://item.example.test/", true},
    {"HtTpS://item.example.test", true},
    {"http://user:pw@host.test:8080/p#frag", true},
    {"http://[::1]:8787/market/item", true},
    {"http://127.0.0.1:8787/item.htm?id=9 9", true},  // a space is the browser's to encode
    {"", false},
    {"file:///etc/passwd", false},
    {"FILE:///etc/passwd", false},
    {"/home/user/.local/share/applications/evil.desktop", false},
    {"evil.desktop", false},
    {"apt:vim", false},
    {"javascript:alert(1)", false},
    {"data:text/html,<b>x</b>", false},
    {"-v", false},
    {"--help", false},
    {"http:", false},
    {"http://", false},
    {"http:///etc/passwd", false},
    {"http://?q", false},
    {"http://#x", false},
    {"http://user@/path", false},
    {"http://:8080/", false},
    {"http://[]/", false},
    {"http://\\\\server\\share", false},
    {"http:/one.slash.test", false},
    {"httpx://host.test/", false},
    {" http://host.test/", false},
    {"http://host.test/\r\nx", false},
    {std::string("http://host.test/\0x", 19), false},
    {"http://host.test/\x7f", false},
};

TEST(WebAddressTest, OnlyAbsoluteHttpAddressesWithAHostAreWebPages) {
    for (const AddressCase& c : kAddresses) {
        // One test loops over every row, so the trace names the address that failed.
        SCOPED_TRACE(c.address);
        EXPECT_EQ(IsWebPageAddress(c.address), c.isWebPage);
    }
}

TEST(WebAddressTest, TheDesktopOpenerPassesWebPagesUnchangedAndDropsEverythingElse) {
    std::vector<std::string> opened;
    // The recorder takes the place of the real desktop launch, so nothing opens and the test sees
    // exactly what would have been handed on.
    SetUrlOpenerForTesting([&](const std::string& url) { opened.push_back(url); });
    std::vector<std::string> expected;
    for (const AddressCase& c : kAddresses) {
        // This is called for every row, rejected ones included. Only accepted addresses may reach
        // the recorder, unchanged and in table order.
        OpenUrlInBrowser(c.address);
        if (c.isWebPage)
            expected.push_back(c.address);
    }
    // The recorder captures `opened` by reference, so it is cleared before the vector goes out of
    // scope and later callers reach no dead lambda.
    SetUrlOpenerForTesting({});
    EXPECT_EQ(opened, expected);
}

}  // namespace
