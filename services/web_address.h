#pragma once
// What counts as a web page address: the only kind of address the program ever hands to the
// desktop. Addresses come from the deal feed, which travels over plain HTTP, so anything else
// (local files, desktop entries, other schemes, options for the opener) must never get through.

#include <string_view>

// True for an absolute "http://" or "https://" address (the scheme in any letter case) with a
// non-empty host after "//", and no control byte anywhere in it.
bool IsWebPageAddress(std::string_view address);
