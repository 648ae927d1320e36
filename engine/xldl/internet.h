// The engine's side of WinInet: an owner for its handles, the time-outs of the
// connections, what its errors mean to a task, and reading an answer's headers.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <string>

#include "base/handles.h"
#include "engine/engine_records.h"
#include "engine/xldl/server_answer.h"

inline void close_internet_handle(HINTERNET h) { InternetCloseHandle(h); }
using InternetHandle = Owned<HINTERNET, close_internet_handle>;

// How long the helper waits for a connection or for data, and its first pause between
// attempts. The test suites shorten them through the environment, so that a silent
// server ends a task within seconds; only a build with the tests reads those
// variables (the release takes the values below), and the program never sets them.
struct Timing {
    DWORD connect_timeout_ms = 15000;
    DWORD receive_timeout_ms = 30000;
    DWORD first_backoff_ms = 250;  // doubled after each failed attempt
};
Timing timing_from_environment();
void set_timeouts(HINTERNET h, const Timing& t);

// Closes the idle connections WinInet keeps for reuse. Wine keeps a connection whenever
// the answer allows it, whatever the request asked, so the bytes a server sends past a
// body would otherwise be read as the answer to the next request to that server.
void drop_idle_connections();

// What a failed connection or read means for the task.
TaskError connect_error(DWORD e);
// The server broke the connection off (aborted or reset).
bool is_dropped_connection(DWORD e);
// The server's certificate is not trusted: the connection is refused, not retried.
bool is_certificate_error(DWORD e);

// Where a GET for an address goes: its host, port, user, password and the object
// asked for (path and query, without the fragment). False for an address WinInet
// cannot read or one without a host.
struct RequestTarget {
    std::wstring host, user, password, object;
    INTERNET_PORT port = 0;
    bool secure = false;
};
bool request_target(const std::wstring& url, RequestTarget* target);
// Whether two targets are the same host: scheme, host name (any case) and port.
bool same_host(const RequestTarget& a, const RequestTarget& b);

// One header of the answer, empty when it has none.
std::wstring query_header(HINTERNET request, DWORD what);
// The answer's HTTP status code; false when it has none.
bool status_code(HINTERNET request, DWORD* status);
// The parts of the answer (whose status is `status`) that decide what is done with it.
ServerAnswer read_answer(HINTERNET request, DWORD status);
