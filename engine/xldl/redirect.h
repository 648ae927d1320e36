// The redirects a transfer follows itself: a bounded number of them, to http or https
// only, and never from https down to plain http.
#pragma once

#include <cstdint>
#include <string>

constexpr int kMaxRedirects = 10;  // redirects followed within one attempt

bool is_https_url(const std::wstring& url);
// An http or https address.
bool is_http_url(const std::wstring& url);
// A redirect's target, resolved against the address that gave it; false for a target
// that is not http or https, and for one that would leave https for plain http.
bool redirect_target(const std::wstring& from, const std::wstring& location, std::wstring* to);
