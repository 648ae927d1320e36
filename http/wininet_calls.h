// The WinInet calls of the HTTP worker, with WinInet loaded on first use (base/
// system_library.h): a program that has not yet asked anything of the network does
// not load it. Each behaves as the call of the same name; when WinInet cannot be
// loaded, each fails as that call fails (nullptr or FALSE, ERROR_MOD_NOT_FOUND).
#pragma once

#include <windows.h>
#include <wininet.h>

namespace net {

HINTERNET InternetOpenA(LPCSTR agent, DWORD access, LPCSTR proxy, LPCSTR bypass, DWORD flags);
HINTERNET InternetConnectA(HINTERNET internet, LPCSTR host, INTERNET_PORT port, LPCSTR user, LPCSTR password,
                           DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestA(HINTERNET connection, LPCSTR verb, LPCSTR object, LPCSTR version, LPCSTR referrer,
                           LPCSTR* accept_types, DWORD flags, DWORD_PTR context);
BOOL HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length);
BOOL HttpQueryInfoA(HINTERNET request, DWORD level, LPVOID buffer, LPDWORD length, LPDWORD index);
BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD to_read, LPDWORD read);
BOOL InternetSetOptionA(HINTERNET internet, DWORD option, LPVOID buffer, DWORD length);
BOOL InternetCombineUrlA(LPCSTR base, LPCSTR relative, LPSTR buffer, LPDWORD length, DWORD flags);
BOOL InternetSetCookieA(LPCSTR url, LPCSTR name, LPCSTR data);
BOOL InternetCloseHandle(HINTERNET handle);

}  // namespace net
