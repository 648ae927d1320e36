// The parts of the HTTP request worker that need no network: the user agent, the
// request flags, the header text sent, the cookies of a response and where its
// redirects may lead.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The agent: the value of the caller's "User-Agent:" line (any case) up to its CR LF,
// trimmed of blanks; the default agent when the header text names none.
std::string http_user_agent(const std::string& headers);

// The flags for HttpOpenRequestA. An HTTPS request carries INTERNET_FLAG_SECURE alone;
// plain HTTP always reloads, needs a file and ignores redirects to HTTPS, and adds
// "no cookies" for a non-blank cookie text and "no auto redirect" when redirects are
// not allowed.
DWORD http_request_flags(bool https, const std::string& cookies, bool redirects_allowed);

// The header text sent: the caller's lines followed by the default Accept, Referer and
// language lines each when the caller's text lacks them, "RefererNo" taken out, the
// form content type and length lines for a POST with data, and the Cookie line.
std::string http_request_headers(std::string headers, const std::string& url, bool post,
                                 const std::string& post_data, const std::string& cookies);

// One cookie of a response as the cookie store gets it.
struct CookieToStore {
    std::string name;
    std::string data;  // the value and the attributes after it
};

// The cookies of the response's "Set-Cookie: " lines: each "name=value;" run together
// (a line without ";" counts as one whole pair), and each cookie for the store.
std::string gather_set_cookies(const std::string& raw_headers, std::vector<CookieToStore>* to_store);

// The worker follows redirects itself (WinInet's own following is off): at most this
// many within one request.
constexpr int kHttpMaxRedirects = 10;

// 301, 302, 303, 307 and 308: the answer names another address.
bool is_http_redirect_status(DWORD status);

// A redirect's target, `location` resolved against the address that gave it; false
// for a location holding a control character (below 0x20, or 0x7F: it would go out
// raw in the next request line), for a target that is not http or https, and for one
// that would leave https for plain http.
bool http_redirect_target(const std::string& from, const std::string& location, std::string* to);

// The port a hop to a redirect's target (an http or https address) connects to: the
// one it names, else 443 for https and 80 for plain http; -1 when what it names is no
// port (anything but digits, 0, or a number above 65535, which WinInet would take
// modulo 65536). The caller's own address keeps its rule: https anywhere means 443.
int32_t http_redirect_port(const std::string& target);

// The method of the request a redirect leads to: 301, 302 and 303 ask again with GET;
// 307 and 308 keep the method (and a POST its body).
std::string http_redirect_method(DWORD status, const std::string& method);
