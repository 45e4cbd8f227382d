#pragma once
// Opening a web address in the user's default browser through the desktop.

#include <functional>
#include <string>

// Hands a web page address (see IsWebPageAddress), unchanged and as its single argument, to
// xdg-open started on its own; any other address is dropped silently. The program never waits
// for the opener and never looks at the outcome (no browser, a bad address: nothing is reported).
void OpenUrlInBrowser(const std::string& url);

// Tests put a recorder in place of the desktop; an empty function restores xdg-open.
void SetUrlOpenerForTesting(std::function<void(const std::string&)> opener);
