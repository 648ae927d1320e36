/*
 * Routes each WinInet call the worker makes through a pointer looked up by name in wininet.dll.
 * Each wrapper keeps its pointer in a function-local static, so the lookup runs once, on that
 * wrapper's first call, and later calls reuse its result, null included. When the lookup gave no
 * function, the wrapper returns the real call's failure value (nullptr or FALSE) and sets
 * ERROR_MOD_NOT_FOUND as the last error. A caller therefore checks the result and GetLastError the
 * same way whether WinInet failed or never loaded.
 */
#include "http/wininet_calls.h"

#include "base/system_library.h"

namespace net {

namespace {

// F is the decltype of the real WinInet declaration, so the pointer carries that call's exact
// signature and calling convention, and a mismatch fails to compile instead of corrupting the
// stack.
template <typename F>
F wininet(const char* name) {
    return system_function_as<F>("wininet.dll", name);
}

// Sets the last error before returning, so a caller reading GetLastError right after the failure
// sees why the call did nothing.
template <typename R>
R not_loaded(R failed) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return failed;
}

}  // namespace

HINTERNET InternetOpenA(LPCSTR agent, DWORD access, LPCSTR proxy, LPCSTR bypass, DWORD flags) {
    static const auto f = wininet<decltype(&::InternetOpenA)>("InternetOpenA");
    // A null pointer is never called: nullptr here is the same failure result InternetOpenA itself
    // reports.
    return f ? f(agent, access, proxy, bypass, flags) : not_loaded<HINTERNET>(nullptr);
}

HINTERNET InternetConnectA(HINTERNET internet, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context) {
    static const auto f = wininet<decltype(&::InternetConnectA)>("InternetConnectA");
    return f ? f(internet, host, port, user, password, service, flags, context) : not_loaded<HINTERNET>(nullptr);
}

HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version, LPCSTR referrer,
                           LPCSTR* accept_types, DWORD flags, DWORD_PTR context) {
    static const auto f = wininet<decltype(&::HttpOpenRequestA)>("HttpOpenRequestA");
    return f ? f(connection, verb, object, version, referrer, accept_types, flags, context)
             : not_loaded<HINTERNET>(nullptr);
}

BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length) {
    static const auto f = wininet<decltype(&::HttpSendRequestA)>("HttpSendRequestA");
    return f ? f(request, headers, headers_length, optional, optional_length) : not_loaded<BOOL>(FALSE);
}

BOOL HttpQueryInfoA(HINTERNET request, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index) {
    static const auto f = wininet<decltype(&::HttpQueryInfoA)>("HttpQueryInfoA");
    return f ? f(request, level, buffer, length, index) : not_loaded<BOOL>(FALSE);
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD to_read, LPDWORD read) {
    static const auto f = wininet<decltype(&::InternetReadFile)>("InternetReadFile");
    return f ? f(file, buffer, to_read, read) : not_loaded<BOOL>(FALSE);
}

BOOL InternetSetOptionA(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length) {
    static const auto f = wininet<decltype(&::InternetSetOptionA)>("InternetSetOptionA");
    return f ? f(internet, option, buffer, length) : not_loaded<BOOL>(FALSE);
}

BOOL InternetCombineUrlA(LPCSTR base, LPCSTR relative, LPSTR buffer, LPDWORD length, DWORD flags) {
    static const auto f = wininet<decltype(&::InternetCombineUrlA)>("InternetCombineUrlA");
    return f ? f(base, relative, buffer, length, flags) : not_loaded<BOOL>(FALSE);
}

BOOL InternetSetCookieA(LPCSTR url, LPCSTR name, LPCSTR data) {
    static const auto f = wininet<decltype(&::InternetSetCookieA)>("InternetSetCookieA");
    return f ? f(url, name, data) : not_loaded<BOOL>(FALSE);
}

BOOL InternetCloseHandle(HINTERNET handle) {
    static const auto f = wininet<decltype(&::InternetCloseHandle)>("InternetCloseHandle");
    return f ? f(handle) : not_loaded<BOOL>(FALSE);
}

}  // namespace net
