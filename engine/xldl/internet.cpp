// The engine's side of WinInet: time-outs, errors, addresses and answer headers.
#include "engine/xldl/internet.h"

#include <vector>

#include "engine/xldl/wide_text.h"

namespace {

constexpr DWORD kSocketTimedOut = 10060;  // WSAETIMEDOUT: what Wine gives when a time-out ends a read
constexpr DWORD kSocketAborted = 10053;   // WSAECONNABORTED
constexpr DWORD kSocketReset = 10054;     // WSAECONNRESET

#ifdef QELMO_ENGINE_TEST_SETTINGS
// Reads a positive decimal count of milliseconds. An unset variable, one of 32 or more characters,
// a non-digit or zero gives the fallback. The check before each step keeps v * 10 + 9 inside a
// DWORD: the largest value allowed to grow, 100000000, gives at most 1000000009.
DWORD environment_ms(const wchar_t* name, DWORD fallback) {
    wchar_t buf[32];
    const DWORD n = GetEnvironmentVariableW(name, buf, 32);
    if (n == 0 || n >= 32) return fallback;
    DWORD v = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (buf[i] < L'0' || buf[i] > L'9' || v > 100000000) return fallback;
        v = v * 10 + static_cast<DWORD>(buf[i] - L'0');
    }
    return v > 0 ? v : fallback;
}
#endif

// The answer's header lines as they came (WinInet may drop or merge a value it cannot
// use); empty when they cannot be read.
std::wstring raw_headers(HINTERNET request) {
    // The first call tries 4096 characters. When that is too small, WinInet puts the bytes it
    // needs into len, and the buffer grows once to that size, capped at 1 MiB.
    std::vector<wchar_t> buf(4096);
    DWORD len = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &len, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || len > 1024 * 1024) return std::wstring();
        // One spare unit for the terminating zero.
        buf.resize(len / sizeof(wchar_t) + 1);
        len = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &len, nullptr)) return std::wstring();
    }
    // WinInet reports the length in bytes, so it is halved to count characters.
    return std::wstring(buf.data(), len / sizeof(wchar_t));
}

// Whether what follows an address's host names a port, when it names one: ":" and a
// number from 1 to 65535 up to the path, query or fragment. WinInet reads any longer
// number modulo 65536, so ":65616" would connect to port 80.
bool names_a_port(const wchar_t* after_host) {
    // No colon right after the host means no port is named, which is accepted.
    if (*after_host != L':') return true;
    uint32_t port = 0;
    const wchar_t* c = after_host + 1;
    for (; *c && *c != L'/' && *c != L'?' && *c != L'#'; ++c) {
        if (*c < L'0' || *c > L'9') return false;
        port = port * 10 + static_cast<uint32_t>(*c - L'0');
        if (port > 65535) return false;
    }
    // Some traces: ":8080/x" gives true. ":/x", an empty port, gives true and leaves the default.
    // ":0" gives false. ":65616" stops at 65616 > 65535. The check inside the loop also keeps a
    // long digit run from wrapping the uint32.
    return port > 0 || c == after_host + 1;
}

}  // namespace

Timing timing_from_environment() {
    Timing t;
#ifdef QELMO_ENGINE_TEST_SETTINGS
    // In test builds one variable sets both time-outs, but the connect time-out is never raised
    // past its default. With 60000, receive is 60000 and connect stays 15000. With 2000, both
    // become 2000.
    const DWORD connect_limit = t.connect_timeout_ms;
    t.connect_timeout_ms = t.receive_timeout_ms =
        environment_ms(L"QELMO_ENGINE_TEST_TIMEOUT_MS", t.receive_timeout_ms);
    if (t.connect_timeout_ms > connect_limit) t.connect_timeout_ms = connect_limit;
    t.first_backoff_ms = environment_ms(L"QELMO_ENGINE_TEST_FIRST_PAUSE_MS", t.first_backoff_ms);
#endif
    return t;
}

void set_timeouts(HINTERNET h, const Timing& t) {
    DWORD v = t.connect_timeout_ms;
    InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &v, sizeof v);
    v = t.receive_timeout_ms;
    InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &v, sizeof v);
    // Sending uses the receive time-out.
    InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &v, sizeof v);
}

void drop_idle_connections() { InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0); }

bool is_dropped_connection(DWORD e) {
    return e == ERROR_INTERNET_CONNECTION_ABORTED || e == ERROR_INTERNET_CONNECTION_RESET || e == kSocketAborted ||
           e == kSocketReset;
}

// Time-outs map to task_timeout. A name that does not resolve, a refused connection and a dropped
// connection map to no_server_ip. Everything else is unspecified.
TaskError connect_error(DWORD e) {
    switch (e) {
        case ERROR_INTERNET_TIMEOUT:
        case kSocketTimedOut:
            return TaskError::task_timeout;
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
        case ERROR_INTERNET_CANNOT_CONNECT:
            return TaskError::no_server_ip;
        default:
            // A server that drops every connection serves no one, as one that cannot be reached.
            return is_dropped_connection(e) ? TaskError::no_server_ip : TaskError::unspecified;
    }
}

bool is_certificate_error(DWORD e) {
    switch (e) {
        case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        case ERROR_INTERNET_INVALID_CA:
        case ERROR_INTERNET_SEC_CERT_ERRORS:
        case ERROR_INTERNET_SEC_CERT_REV_FAILED:
        case ERROR_INTERNET_SEC_INVALID_CERT:
        case ERROR_INTERNET_SEC_CERT_REVOKED:
            return true;
        default:
            return false;
    }
}

bool request_target(const std::wstring& url, RequestTarget* target) {
    URL_COMPONENTSW uc = {};
    uc.dwStructSize = sizeof uc;
    // A non-zero length with a null pointer asks InternetCrackUrlW for pointers into url itself,
    // each with its length, rather than copies. A part that is absent comes back null.
    uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = 1;
    uc.dwUserNameLength = uc.dwPasswordLength = 1;
    // The text right after the host name is where WinInet read the port, so names_a_port checks it
    // there.
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &uc) || uc.dwHostNameLength == 0 ||
        !names_a_port(uc.lpszHostName + uc.dwHostNameLength))
        return false;
    target->host.assign(uc.lpszHostName, uc.dwHostNameLength);
    target->user = uc.lpszUserName ? std::wstring(uc.lpszUserName, uc.dwUserNameLength) : L"";
    target->password = uc.lpszPassword ? std::wstring(uc.lpszPassword, uc.dwPasswordLength) : L"";
    std::wstring object = uc.lpszUrlPath ? std::wstring(uc.lpszUrlPath, uc.dwUrlPathLength) : L"";
    if (uc.lpszExtraInfo) object.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
    const size_t hash = object.find(L'#');
    if (hash != std::wstring::npos) object.erase(hash);
    target->object = object.empty() ? L"/" : object;
    // nPort holds the address's own port or the scheme's default.
    target->port = uc.nPort;
    target->secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

bool same_host(const RequestTarget& a, const RequestTarget& b) {
    // The sizes are compared first, so each lower_head call is given the full length of its host.
    return a.secure == b.secure && a.port == b.port && a.host.size() == b.host.size() &&
           lower_head(a.host, a.host.size()) == lower_head(b.host, b.host.size());
}

std::wstring query_header(HINTERNET request, DWORD what) {
    wchar_t buf[2048];
    DWORD len = sizeof buf;
    DWORD index = 0;
    // Index 0 asks for the header's first occurrence. A missing header, or one longer than the
    // 2048-character buffer, gives an empty string.
    if (!HttpQueryInfoW(request, what, buf, &len, &index)) return std::wstring();
    return std::wstring(buf, len / sizeof(wchar_t));
}

bool status_code(HINTERNET request, DWORD* status) {
    DWORD len = sizeof *status;
    // HTTP_QUERY_FLAG_NUMBER makes WinInet write the status as a DWORD instead of text.
    return HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, status, &len, nullptr) != FALSE;
}

ServerAnswer read_answer(HINTERNET request, DWORD status) {
    ServerAnswer answer;
    answer.status = status;
    answer.raw_headers = raw_headers(request);
    answer.content_range = query_header(request, HTTP_QUERY_CONTENT_RANGE);
    // ETag and Last-Modified are narrowed to match the narrow validator kept in ResumeInfo.
    answer.etag = narrow(query_header(request, HTTP_QUERY_ETAG));
    answer.last_modified = narrow(query_header(request, HTTP_QUERY_LAST_MODIFIED));
    // Location is read only for the statuses that redirect.
    if (is_redirect_status(status)) answer.location = query_header(request, HTTP_QUERY_LOCATION);
    return answer;
}
