#pragma once
// The no_proxy / NO_PROXY environment variable, read as curl reads it: entries separated by
// commas (spaces around them ignored); "*" as the whole value keeps every host direct; an entry
// matches the host itself and every name below it ("example.com" and ".example.com" both match
// "example.com" and "www.example.com", not "badexample.com"); IP addresses match exactly, an
// IPv6 one with or without brackets. Letter case is ignored.

#include <string>

// True when `host` (an IPv6 literal with or without brackets) goes direct.
bool ProxyBypassed(const std::string& noProxy, const std::string& host);
