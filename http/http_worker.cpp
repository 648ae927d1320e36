// HTTP request worker: one request through WinInet on the worker thread, with the
// default header lines, its redirects followed up to a limit, the whole body read in
// 2,048-byte chunks, the raw response headers and the cookies the response set, all
// written back into the carrier.
#include <windows.h>
#include <wininet.h>

#include <vector>

#include "http/http_carrier.h"
#include "http/http_client.h"
#include "http/http_worker.h"
#include "http/wininet_calls.h"
#include "base/text_helpers.h"

namespace {

const char kDefaultUserAgent[] =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";
const char kDefaultAcceptLine[] =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
const char kDefaultLanguageLine[] = "Accept-Language: zh-cn\r\n";
const char kPostContentTypeLine[] = "Content-Type: application/x-www-form-urlencoded\r\n";

const DWORD kChunk = 2048;
const DWORD kHeaderBuffer = 2048;

// A text of the answer (`level`: the raw headers, each line ended by CR LF, or one
// header's value); empty when it cannot be had. A text longer than the first buffer
// is asked for again with the size WinInet names.
std::string query_answer_text(HINTERNET request, DWORD level) {
    std::string buffer(kHeaderBuffer, ' ');
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD length = static_cast<DWORD>(buffer.size());
        if (net::HttpQueryInfoA(request, level, &buffer[0], &length, nullptr)) return std::string(buffer.c_str());
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size()) break;
        buffer.assign(static_cast<size_t>(length) + 1, ' ');
    }
    return std::string();
}

// Whether `url` begins with `scheme` ("http://"), in any case.
bool has_scheme(const std::string& url, const std::string& scheme) {
    return lower_ascii(url.substr(0, scheme.size())) == scheme;
}

// The answer's status code; 0 when there is none (the request was not sent).
DWORD query_status(HINTERNET request) {
    DWORD status = 0, length = sizeof status;
    if (!net::HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr))
        return 0;
    return status;
}

// How long a connect, a send or a read on `h` may wait. Set on the connection and the
// request: a time-out on the internet handle alone is not kept by every WinInet.
void set_call_timeouts(HINTERNET h, DWORD ms) {
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        net::InternetSetOptionA(h, option, &ms, sizeof ms);
}

}  // namespace

std::string http_user_agent(const std::string& headers) {
    if (!contains_text(headers, "User-Agent:")) return kDefaultUserAgent;
    return trim_blanks(get_text_between(headers, "User-Agent:", "\r\n"));
}

DWORD http_request_flags(bool https, const std::string& cookies, bool redirects_allowed) {
    if (https) return INTERNET_FLAG_SECURE;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    if (!trim_blanks(cookies).empty()) flags |= INTERNET_FLAG_NO_COOKIES;
    if (!redirects_allowed) flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;
    return flags;
}

std::string http_request_headers(std::string headers, const std::string& url, bool post,
                                 const std::string& post_data, const std::string& cookies) {
    if (!contains_text(headers, "Accept")) headers += kDefaultAcceptLine;
    if (contains_text(headers, "RefererNo")) {
        const int32_t at = find_text(headers, "RefererNo");
        if (at > 0) headers.erase(static_cast<size_t>(at - 1), 9);
    } else if (!contains_text(headers, "Referer")) {
        headers += "Referer: " + url + "\r\n";
    }
    if (!contains_text(headers, "Accept-Language")) headers += kDefaultLanguageLine;
    if (post && !post_data.empty()) {
        if (!contains_text(headers, "Content-Type")) headers += kPostContentTypeLine;
        if (!contains_text(headers, "Content-Length"))
            headers += "Content-Length: " + std::to_string(post_data.size()) + "\r\n";
    }
    if (!cookies.empty()) headers += "Cookie: " + cookies + "\r\n\r\n";
    return headers;
}

std::string gather_set_cookies(const std::string& raw_headers, std::vector<CookieToStore>* to_store) {
    std::string gathered;
    if (!contains_text(raw_headers, "Set-Cookie: ")) return gathered;
    size_t pos = 0;
    while (pos < raw_headers.size()) {
        size_t lf = raw_headers.find('\n', pos);
        if (lf == std::string::npos) lf = raw_headers.size();
        std::string line;
        for (size_t i = pos; i < lf; ++i)
            if (raw_headers[i] != '\r') line += raw_headers[i];
        pos = lf + 1;
        if (!contains_text(line, "Set-Cookie: ")) continue;
        line = line.size() > 12 ? line.substr(12) : std::string();
        // A line without ";" is one whole name=value pair.
        gathered += (find_text(line, ";") > 0 ? get_text_before(line, ";") : line) + ";";
        const int32_t eq = find_text(line, "=");
        CookieToStore c;
        c.name = eq > 0 ? line.substr(0, static_cast<size_t>(eq - 1)) : std::string();
        c.data = eq > 0 ? line.substr(static_cast<size_t>(eq)) : line;
        to_store->push_back(c);
    }
    return gathered;
}

bool is_http_redirect_status(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool http_redirect_target(const std::string& from, const std::string& location, std::string* to) {
    if (trim_blanks(location).empty() || holds_control_character(location)) return false;
    std::string buffer(kHeaderBuffer, '\0');
    bool combined = false;
    for (int attempt = 0; attempt < 2 && !combined; ++attempt) {
        DWORD length = static_cast<DWORD>(buffer.size());
        combined = net::InternetCombineUrlA(from.c_str(), location.c_str(), &buffer[0], &length, ICU_NO_ENCODE) != FALSE;
        if (!combined && (GetLastError() != ERROR_INSUFFICIENT_BUFFER || length <= buffer.size())) return false;
        if (!combined) buffer.assign(static_cast<size_t>(length) + 1, '\0');
    }
    if (!combined) return false;
    const std::string target(buffer.c_str());
    const bool to_https = has_scheme(target, "https://");
    if (!to_https && !has_scheme(target, "http://")) return false;
    if (has_scheme(from, "https://") && !to_https) return false;
    *to = target;
    return true;
}

int32_t http_redirect_port(const std::string& target) {
    const bool https = has_scheme(target, "https://");
    const size_t host_at = https ? 8 : 7;
    if (target.size() < host_at) return -1;
    size_t end = host_at;
    while (end < target.size() && target[end] != '/' && target[end] != '?' && target[end] != '#')
        end += char_length_at(target, end);
    std::string authority = target.substr(host_at, end - host_at);
    const size_t user_end = find_last_char(authority, '@');
    if (user_end != std::string::npos) authority.erase(0, user_end + 1);
    const size_t colon = find_char(authority, ':');
    if (colon == std::string::npos || colon + 1 == authority.size()) return https ? 443 : 80;
    int32_t port = 0;
    for (size_t i = colon + 1; i < authority.size(); ++i) {
        if (authority[i] < '0' || authority[i] > '9') return -1;
        port = port * 10 + (authority[i] - '0');
        if (port > 65535) return -1;
    }
    return port > 0 ? port : -1;
}

std::string http_redirect_method(DWORD status, const std::string& method) {
    return status == 301 || status == 302 || status == 303 ? "GET" : method;
}

namespace {

// What the caller asked for, as its slots of the exchange give it, aimed at the
// address of the current hop.
struct RequestOrder {
    std::string url, method, proxy, cookies, headers, host, path;
    std::string first_url;  // the caller's address: the Referer line names it on every hop
    int32_t port = 0;       // above 65535: no port, nothing is asked
    bool follow = false, https = false, post = false;
    // The hop goes to the caller's own host (scheme, host and port): only there do the
    // caller's header lines and cookie text go.
    bool own_host = true;
};

void aim_at(RequestOrder* o, const std::string& url, bool https, int32_t port) {
    o->url = url;
    o->https = https;
    o->port = port;
    o->host = get_url_host(url);
    o->path = get_url_path(url);
}

// A hop to a redirect's target: its scheme and the port it names decide, and the
// caller's lines go along only while it stays on the caller's host.
void aim_at_redirect(RequestOrder* o, const std::string& to, int32_t port) {
    const bool was_https = o->https;
    const int32_t was_port = o->port;
    const std::string was_host = o->host;
    aim_at(o, to, has_scheme(to, "https://"), port);
    o->own_host = o->own_host && o->https == was_https && o->port == was_port && o->host == was_host;
}

// The caller's header lines and cookie text on this hop: another host gets neither,
// only the default lines (and no Referer when the caller asked for none).
std::string hop_headers(const RequestOrder& o) {
    if (o.own_host) return o.headers;
    return contains_text(o.headers, "RefererNo") ? "RefererNo" : "";
}
std::string hop_cookies(const RequestOrder& o) { return o.own_host ? o.cookies : std::string(); }

RequestOrder read_order(const std::vector<std::string>& slots) {
    RequestOrder o;
    const std::string url(slots[0].c_str());
    // The caller's address: https anywhere in it means port 443.
    const bool https = find_text(lower_ascii(url), "https://") > 0;
    aim_at(&o, url, https, https ? 443 : get_url_port(url));
    o.first_url = o.url;
    o.method = std::string(slots[1].c_str());
    o.proxy = std::string(slots[2].c_str());
    o.headers = std::string(slots[3].c_str());
    o.cookies = std::string(slots[5].c_str());
    // An https request has always followed its redirects, whatever the caller chose.
    o.follow = slots[6] == "真" || o.https;
    o.post = o.method == "POST";
    return o;
}

// Opens the internet handle, which every hop of the request uses; the carrier keeps
// it. nullptr when it cannot be opened or kept.
HINTERNET open_internet(HttpCarrier* carrier, const RequestOrder& o) {
    const std::string agent = http_user_agent(o.headers);
    HINTERNET internet =
        o.proxy.empty() ? net::InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_DIRECT, "", "", 0)
                        : net::InternetOpenA(agent.c_str(), INTERNET_OPEN_TYPE_PROXY, ("http=" + o.proxy).c_str(), "", 0);
    if (!internet || !carrier->hold(HttpCarrier::internet_handle, internet)) return nullptr;
    return internet;
}

// Opens the connection and request handles of one hop; the carrier keeps each one, so
// the worker closes them itself even after the caller gave up. nullptr when one of
// them cannot be opened or kept (the caller has given up, for one).
HINTERNET open_request(HttpCarrier* carrier, HINTERNET internet, const RequestOrder& o) {
    if (o.port > 65535) return nullptr;  // WinInet would take it modulo 65536: another port
    const INTERNET_PORT port = static_cast<INTERNET_PORT>(o.port);
    HINTERNET connection = net::InternetConnectA(internet, o.host.c_str(), port, "", "", INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection || !carrier->hold(HttpCarrier::connection_handle, connection)) return nullptr;
    set_call_timeouts(connection, carrier->call_timeout_ms());

    // Redirects are followed by the worker itself (follow_redirect), never by WinInet:
    // its own following has no limit under Wine, and a loop would go on asking long
    // after the caller gave up.
    const DWORD flags = http_request_flags(o.https, hop_cookies(o), o.follow) | INTERNET_FLAG_NO_AUTO_REDIRECT;
    HINTERNET request =
        net::HttpOpenRequestA(connection, o.method.c_str(), o.path.c_str(), "HTTP/1.1", "", nullptr, flags, 0);
    if (!request || !carrier->hold(HttpCarrier::request_handle, request)) return nullptr;
    set_call_timeouts(request, carrier->call_timeout_ms());
    return request;
}

// Sends the request with its header text (unless the caller gave up). A failed send
// shows as an empty body.
void send_request(HttpCarrier* carrier, HINTERNET request, const RequestOrder& o, const std::string& post_data) {
    const std::string headers = http_request_headers(hop_headers(o), o.first_url, o.post, post_data, hop_cookies(o));
    if (carrier->abandoned()) return;
    net::HttpSendRequestA(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                     o.post && !post_data.empty() ? const_cast<char*>(post_data.data()) : nullptr,
                     o.post ? static_cast<DWORD>(post_data.size()) : 0);
}

enum class Redirect { none, follow, refused };

// What the answer asks of the worker: nothing more (its body is the result), a hop to
// the address it names (the order is aimed there), or a redirect the worker refuses:
// one past the limit, holding a control character, to another scheme, from https down
// to plain http, or to a port that is none. An answer without a Location line is a
// result like any other.
Redirect follow_redirect(HINTERNET request, int followed, RequestOrder* o) {
    if (!o->follow) return Redirect::none;
    const DWORD status = query_status(request);
    if (!is_http_redirect_status(status)) return Redirect::none;
    const std::string location = query_answer_text(request, HTTP_QUERY_LOCATION);
    if (location.empty()) return Redirect::none;
    std::string to;
    if (followed >= kHttpMaxRedirects || !http_redirect_target(o->url, location, &to)) return Redirect::refused;
    const int32_t port = http_redirect_port(to);
    if (port < 0) return Redirect::refused;
    aim_at_redirect(o, to, port);
    o->method = http_redirect_method(status, o->method);
    o->post = o->method == "POST";
    return Redirect::follow;
}

// The body, up to the carrier's limit. False, with the carrier marked, when it runs
// past the limit: the rest is left unread.
bool read_body(HttpCarrier* carrier, HINTERNET request, std::string* body) {
    std::vector<char> chunk(kChunk);
    const uint64_t limit = carrier->body_limit();
    while (!carrier->abandoned()) {
        DWORD read = 0;
        net::InternetReadFile(request, chunk.data(), kChunk, &read);
        if (read == 0) break;
        if (read > limit - body->size()) {
            carrier->mark_too_large();
            return false;
        }
        body->append(chunk.data(), read);
    }
    return true;
}

// Closes the worker's handles, latest first.
void close_handles(HttpCarrier* carrier) {
    carrier->close(HttpCarrier::request_handle);
    carrier->close(HttpCarrier::connection_handle);
    carrier->close(HttpCarrier::internet_handle);
}

}  // namespace

void execute_http_request(HttpCarrier* carrier) {
    std::vector<std::string> slots;
    if (!carrier->read_slots(&slots)) return;
    RequestOrder order = read_order(slots);

    auto write_back = [&](const std::string& body, const std::string& set_cookies, const std::string& raw) {
        if (carrier->abandoned()) return;  // nobody reads it any more
        slots[0] = body;
        slots[1] = set_cookies;
        slots[5] = raw;
        carrier->write_slots(slots);
    };
    // Nothing could be opened, or the body ran past its limit: the handles opened so
    // far are closed, latest first, and the body, the cookies and the headers go back
    // empty (rather than the method and cookie texts that were sent in their slots).
    // A body past the limit fails the request whole, its connection dropped unread, and
    // nothing of it (body, headers or cookies) goes back or reaches the cookie store.
    auto fail = [&]() {
        close_handles(carrier);
        write_back(std::string(), std::string(), std::string());
    };

    HINTERNET internet = open_internet(carrier, order);
    if (!internet) return fail();
    HINTERNET request = nullptr;
    for (int followed = 0;; ++followed) {
        request = open_request(carrier, internet, order);
        if (!request) return fail();
        send_request(carrier, request, order, slots[4]);
        const Redirect next = follow_redirect(request, followed, &order);
        if (next == Redirect::none) break;
        // A caller that has given up meanwhile asks for nothing more.
        if (next == Redirect::refused || carrier->abandoned()) return fail();
        carrier->close(HttpCarrier::request_handle);
        carrier->close(HttpCarrier::connection_handle);
    }
    std::string body;
    if (!read_body(carrier, request, &body)) return fail();

    const std::string raw =
        carrier->abandoned() ? std::string() : query_answer_text(request, HTTP_QUERY_RAW_HEADERS_CRLF);
    close_handles(carrier);

    std::vector<CookieToStore> to_store;
    const std::string set_cookies = gather_set_cookies(raw, &to_store);
    for (const CookieToStore& c : to_store)
        if (!carrier->store_cookie("http://" + order.host, c.name, c.data)) break;
    write_back(body, set_cookies, raw);
}
