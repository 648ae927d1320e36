// Transfers of the engine's helper process, over WinInet.
#include "engine/xldl/transfer.h"

#include <wininet.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/xldl/engine_channel.h"
#include "engine/xldl/speed_meter.h"

namespace {

constexpr DWORD kConnectTimeoutMs = 15000;
constexpr DWORD kReceiveTimeoutMs = 30000;
constexpr int kMaxRetries = 5;           // attempts in a row that may end without the file growing
constexpr int kMaxRestarts = 2;          // times the saved part may be thrown away before giving up
constexpr int kMaxRedirects = 10;        // redirects followed within one attempt
constexpr DWORD kFirstBackoffMs = 250;   // doubled after each failed attempt
constexpr DWORD kStopWaitMs = 5000;      // how long a plain stop waits for the transfer
constexpr size_t kReadBuffer = 256 * 1024;
constexpr DWORD kSocketTimedOut = 10060;  // WSAETIMEDOUT: what Wine gives when a time-out ends a read
constexpr int64_t kFlushEvery = 32 * 1024 * 1024;  // bytes written between background flushes

// Milliseconds since the system started, wrapping after 49.7 days: compare two readings
// only through elapsed_ms, never with < or >.
DWORD now_ms() { return GetTickCount(); }

// The time from `earlier` to `later`, right across a wrap of the counter.
DWORD elapsed_ms(DWORD earlier, DWORD later) { return later - earlier; }

// How long the helper waits for a connection or for data, and its first pause between
// attempts. The test suites shorten them through the environment, so that a silent
// server ends a task within seconds; the program never sets these variables.
struct Timing {
    DWORD connect_timeout_ms = kConnectTimeoutMs;
    DWORD receive_timeout_ms = kReceiveTimeoutMs;
    DWORD first_backoff_ms = kFirstBackoffMs;
};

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

Timing timing_from_environment() {
    Timing t;
    t.connect_timeout_ms = t.receive_timeout_ms =
        environment_ms(L"QELMO_ENGINE_TEST_TIMEOUT_MS", kReceiveTimeoutMs);
    if (t.connect_timeout_ms > kConnectTimeoutMs) t.connect_timeout_ms = kConnectTimeoutMs;
    t.first_backoff_ms = environment_ms(L"QELMO_ENGINE_TEST_FIRST_PAUSE_MS", kFirstBackoffMs);
    return t;
}

void set_timeouts(HINTERNET h, const Timing& t) {
    DWORD v = t.connect_timeout_ms;
    InternetSetOptionW(h, INTERNET_OPTION_CONNECT_TIMEOUT, &v, sizeof v);
    v = t.receive_timeout_ms;
    InternetSetOptionW(h, INTERNET_OPTION_RECEIVE_TIMEOUT, &v, sizeof v);
    InternetSetOptionW(h, INTERNET_OPTION_SEND_TIMEOUT, &v, sizeof v);
}

// Closes the idle connections WinInet keeps for reuse. Wine keeps a connection whenever
// the answer allows it, whatever the request asked, so the bytes a server sends past a
// body would otherwise be read as the answer to the next request to that server.
void drop_idle_connections() { InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0); }

struct Outcome {
    enum Kind { done, stopped, failed, retry } kind = failed;
    TaskError error = TaskError::unspecified;
};

Outcome fail(TaskError e) {
    Outcome o;
    o.kind = Outcome::failed;
    o.error = e;
    return o;
}

Outcome retry(TaskError e) {
    Outcome o;
    o.kind = Outcome::retry;
    o.error = e;
    return o;
}

std::wstring lower_head(const std::wstring& url, size_t n) {
    std::wstring head = url.substr(0, n);
    for (wchar_t& c : head)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return head;
}

bool is_https_url(const std::wstring& url) { return lower_head(url, 8) == L"https://"; }

bool is_http_url(const std::wstring& url) { return lower_head(url, 7) == L"http://" || is_https_url(url); }

std::wstring field_text(const EngineChar* field, size_t units) {
    std::wstring s;
    for (size_t i = 0; i < units && field[i]; ++i) s.push_back(static_cast<wchar_t>(field[i]));
    return s;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

std::wstring widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// A length or byte position: decimal digits whose value fits in 63 bits (a file size);
// anything else, an overflow above all, is refused rather than wrapped.
template <typename Text>
bool parse_length(const Text& s, uint64_t* out) {
    if (s.empty() || s.size() > 19) return false;
    uint64_t v = 0;
    for (auto c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > static_cast<uint64_t>(INT64_MAX)) return false;
    *out = v;
    return true;
}

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (ok()) CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

// Pushes a file's written data to the disk on a thread of its own while the transfer
// goes on writing, through a second handle (a flush through the writing handle would
// hold up its writes), so that the flush before the final rename has little left to do.
class BackgroundFlush {
public:
    explicit BackgroundFlush(const std::wstring& path)
        : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~BackgroundFlush() { wait(); }
    BackgroundFlush(const BackgroundFlush&) = delete;
    BackgroundFlush& operator=(const BackgroundFlush&) = delete;

    // Starts a flush unless one is still running.
    void kick() {
        if (!file_.ok()) return;
        if (thread_.joinable()) {
            if (!done_) return;
            thread_.join();
        }
        done_ = false;
        HANDLE h = file_.get();
        std::atomic<bool>* done = &done_;
        try {
            thread_ = std::thread([h, done] {
                FlushFileBuffers(h);
                *done = true;
            });
        } catch (...) {
            done_ = true;
        }
    }
    void wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    Handle file_;
    std::thread thread_;
    std::atomic<bool> done_{true};
};

// What the server told about the file being fetched, kept beside the temporary file
// so that a later attempt can ask for the rest of the same file.
struct ResumeInfo {
    std::string url;
    std::string validator;  // a strong ETag, or else the Last-Modified date
    int64_t length = -1;    // the whole file's length, -1 when the server gave none
};

bool read_resume_info(const std::wstring& path, ResumeInfo* info) {
    Handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f.ok()) return false;
    char buf[8192];
    DWORD n = 0;
    if (!ReadFile(f.get(), buf, sizeof buf - 1, &n, nullptr)) return false;
    std::string text(buf, n);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        if (e == std::string::npos) e = text.size();
        const std::string line = text.substr(pos, e - pos);
        pos = e + 1;
        if (line.rfind("url=", 0) == 0) info->url = line.substr(4);
        else if (line.rfind("validator=", 0) == 0) info->validator = line.substr(10);
        else if (line.rfind("length=", 0) == 0) {
            uint64_t v = 0;
            if (parse_length(line.substr(7), &v)) info->length = static_cast<int64_t>(v);
        }
    }
    return !info->url.empty() && !info->validator.empty();
}

bool write_resume_info(const std::wstring& path, const ResumeInfo& info) {
    Handle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.ok()) return false;
    std::string text = "url=" + info.url + "\nvalidator=" + info.validator + "\n";
    if (info.length >= 0) text += "length=" + std::to_string(info.length) + "\n";
    DWORD done = 0;
    return WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size();
}

int64_t file_size(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

std::wstring query_header(HINTERNET request, DWORD what) {
    wchar_t buf[2048];
    DWORD len = sizeof buf;
    DWORD index = 0;
    if (!HttpQueryInfoW(request, what, buf, &len, &index)) return std::wstring();
    return std::wstring(buf, len / sizeof(wchar_t));
}


// "bytes first-last/total" (total may be "*").
bool parse_content_range(const std::wstring& s, uint64_t* first, int64_t* total) {
    if (s.compare(0, 6, L"bytes ") != 0) return false;
    const size_t dash = s.find(L'-', 6), slash = s.find(L'/', 6);
    if (dash == std::wstring::npos || slash == std::wstring::npos || dash > slash) return false;
    if (!parse_length(s.substr(6, dash - 6), first)) return false;
    uint64_t t = 0;
    const std::wstring whole = s.substr(slash + 1);
    if (whole == L"*") *total = -1;
    else if (parse_length(whole, &t)) *total = static_cast<int64_t>(t);
    else return false;
    return true;
}

// The answer's Content-Length, read from its header lines as they came (WinInet may
// drop or merge a value it cannot use): false when it has none; `bad` when a value is
// no length or two values differ, since no one can tell then where the body ends.
bool content_length_of(HINTERNET request, uint64_t* out, bool* bad) {
    *bad = false;
    std::vector<wchar_t> buf(4096);
    DWORD len = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &len, nullptr)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || len > 1024 * 1024) return false;
        buf.resize(len / sizeof(wchar_t) + 1);
        len = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        if (!HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, buf.data(), &len, nullptr)) return false;
    }
    const std::wstring raw(buf.data(), len / sizeof(wchar_t));
    bool found = false;
    size_t pos = raw.find(L"\r\n");  // past the status line
    while (pos != std::wstring::npos && pos + 2 < raw.size()) {
        const size_t start = pos + 2;
        pos = raw.find(L"\r\n", start);
        const std::wstring line = raw.substr(start, pos == std::wstring::npos ? std::wstring::npos : pos - start);
        const size_t colon = line.find(L':');
        if (colon == std::wstring::npos) continue;
        size_t name_end = colon;
        while (name_end > 0 && (line[name_end - 1] == L' ' || line[name_end - 1] == L'\t')) --name_end;
        if (lower_head(line.substr(0, name_end), name_end) != L"content-length") continue;
        size_t b = colon + 1, e = line.size();
        while (b < e && (line[b] == L' ' || line[b] == L'\t')) ++b;
        while (e > b && (line[e - 1] == L' ' || line[e - 1] == L'\t')) --e;
        uint64_t v = 0;
        if (!parse_length(line.substr(b, e - b), &v) || (found && v != *out)) *bad = true;
        *out = v;
        found = true;
    }
    return found;
}

// A redirect's target, resolved against the address that gave it; false for a target
// that is not http or https, and for one that would leave https for plain http.
bool redirect_target(const std::wstring& from, const std::wstring& location, std::wstring* to) {
    if (location.empty()) return false;
    std::vector<wchar_t> buf(4096);
    DWORD len = static_cast<DWORD>(buf.size());
    if (!InternetCombineUrlW(from.c_str(), location.c_str(), buf.data(), &len, ICU_NO_ENCODE)) return false;
    *to = std::wstring(buf.data(), len);
    if (!is_http_url(*to)) return false;
    return !(is_https_url(from) && !is_https_url(*to));
}

TaskError connect_error(DWORD e) {
    switch (e) {
        case ERROR_INTERNET_TIMEOUT:
        case kSocketTimedOut:
            return TaskError::task_timeout;
        case ERROR_INTERNET_NAME_NOT_RESOLVED:
        case ERROR_INTERNET_CANNOT_CONNECT:
            return TaskError::no_server_ip;
        default:
            return TaskError::unspecified;
    }
}

// The server's certificate is not trusted: the connection is refused, not retried.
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


}  // namespace

// One start of a task; a later start makes a new run, which first waits for this one.
struct Run {
    HANDLE stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> stopped{false};
    std::mutex mu;
    // The open connection and request, closed by a forced stop.
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    ~Run() {
        CloseHandle(stop_event);
        CloseHandle(done_event);
    }
    void close_request() {
        HINTERNET r = nullptr, c = nullptr;
        {
            std::lock_guard<std::mutex> lock(mu);
            r = request;
            c = connection;
            request = connection = nullptr;
        }
        if (r) InternetCloseHandle(r);
        if (c) InternetCloseHandle(c);
        if (r) drop_idle_connections();
    }
    bool set_request(HINTERNET c, HINTERNET r) {
        std::lock_guard<std::mutex> lock(mu);
        if (stopped) return false;
        connection = c;
        request = r;
        return true;
    }
};

struct Task {
    // Fixed at creation.
    int32_t handle = 0;
    std::wstring url, referrer, cookies, folder, name;
    bool resume = false;

    // Progress, under mu.
    std::mutex mu;
    TaskState state = TaskState::none;
    TaskError error = TaskError::unspecified;
    int64_t total = 0;
    bool total_known = false;  // the server gave the length; else total grows with the data
    int64_t downloaded = 0;
    int64_t origin_bytes = 0;
    bool connected = false;
    bool receiving = false;
    bool creating_file = false;
    SpeedMeter meter;
    std::shared_ptr<Run> run;

    std::wstring final_path() const {
        std::wstring p = folder;
        if (!p.empty() && p.back() != L'\\' && p.back() != L'/') p += L'\\';
        return p + name;
    }
    void sample(int64_t bytes) { meter.sample(now_ms(), bytes); }
    int32_t speed() const { return receiving ? meter.rate(now_ms(), downloaded) : 0; }
};

namespace {

class Transfer {
public:
    Transfer(std::shared_ptr<Task> task, std::shared_ptr<Run> run, std::shared_ptr<Run> previous, HINTERNET session,
             std::atomic<int32_t>* speed_limit_kb)
        : task_(std::move(task)), run_(std::move(run)), previous_(std::move(previous)), session_(session),
          speed_limit_kb_(speed_limit_kb), timing_(timing_from_environment()) {}

    void operator()() {
        if (previous_) {
            HANDLE waits[2] = {previous_->done_event, run_->stop_event};
            WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            previous_.reset();
        }
        Outcome result = download();
        run_->close_request();
        {
            std::lock_guard<std::mutex> lock(task_->mu);
            if (task_->run == run_) {
                task_->connected = task_->receiving = task_->creating_file = false;
                if (run_->stopped) {
                    task_->state = TaskState::paused;
                } else if (result.kind == Outcome::done) {
                    task_->state = TaskState::finished;
                } else {
                    task_->state = TaskState::failed;
                    task_->error = result.error;
                }
            }
        }
        SetEvent(run_->done_event);
    }

private:
    bool stopping() const { return run_->stopped.load(); }

    // Waits `ms` unless the task is stopped first; false when it was stopped.
    bool pause(DWORD ms) { return WaitForSingleObject(run_->stop_event, ms) == WAIT_TIMEOUT; }

    void set_state(TaskState s) {
        std::lock_guard<std::mutex> lock(task_->mu);
        if (task_->run == run_ && !stopping()) task_->state = s;
    }

    Outcome download() {
        const std::wstring final_path = task_->final_path();
        temp_path_ = final_path + kTempSuffix;
        info_path_ = final_path + kTempInfoSuffix;
        if (!is_http_url(task_->url)) return fail(TaskError::invalid_address);
        CreateDirectoryW(task_->folder.c_str(), nullptr);

        if (!task_->resume) {
            DeleteFileW(temp_path_.c_str());
            DeleteFileW(info_path_.c_str());
        }
        // An attempt counts as progress only when the file grows past the longest it has
        // been: a server that keeps breaking off at the same place, or whose answers keep
        // throwing the saved part away, must not hold the task for ever.
        int64_t best = resumable_length(nullptr);
        int failures = 0;
        DWORD backoff = timing_.first_backoff_ms;
        for (;;) {
            if (stopping()) return stopped();
            Outcome o = attempt();
            if (o.kind == Outcome::done) return finish(final_path);
            if (o.kind != Outcome::retry) return o;
            if (restarts_ > kMaxRestarts) {
                // The server's answers do not agree on the file.
                discard_temp();
                return fail(TaskError::file_check_failed);
            }
            const int64_t reached = file_size(temp_path_);
            if (reached > best) {
                best = reached;
                failures = 0;
                backoff = timing_.first_backoff_ms;
            }
            if (++failures > kMaxRetries) return fail(o.error);
            {
                std::lock_guard<std::mutex> lock(task_->mu);
                task_->receiving = false;
            }
            if (!pause(backoff)) return stopped();
            backoff = backoff * 2 > 8000 ? 8000 : backoff * 2;
        }
    }

    Outcome stopped() {
        Outcome o;
        o.kind = Outcome::stopped;
        return o;
    }

    // Connects and sends the GET for `url` (redirects are not followed here); the
    // handles are kept in the run so that a forced stop can close them. The Windows
    // error, ERROR_SUCCESS when an answer came.
    DWORD open_request(const std::wstring& url, const std::wstring& headers) {
        URL_COMPONENTSW uc = {};
        uc.dwStructSize = sizeof uc;
        uc.dwHostNameLength = uc.dwUrlPathLength = uc.dwExtraInfoLength = 1;
        uc.dwUserNameLength = uc.dwPasswordLength = 1;
        if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &uc) || uc.dwHostNameLength == 0)
            return ERROR_INTERNET_INVALID_URL;
        const std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
        const std::wstring user = uc.lpszUserName ? std::wstring(uc.lpszUserName, uc.dwUserNameLength) : L"";
        const std::wstring password = uc.lpszPassword ? std::wstring(uc.lpszPassword, uc.dwPasswordLength) : L"";
        std::wstring object = uc.lpszUrlPath ? std::wstring(uc.lpszUrlPath, uc.dwUrlPathLength) : L"";
        if (uc.lpszExtraInfo) object.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
        const size_t hash = object.find(L'#');
        if (hash != std::wstring::npos) object.erase(hash);
        if (object.empty()) object = L"/";

        // Redirects are ours to check; the connection is not kept for a later request,
        // so that nothing a server sends past a body can be read as the next answer.
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                      INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (uc.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
        HINTERNET connection = InternetConnectW(session_, host.c_str(), uc.nPort, user.empty() ? nullptr : user.c_str(),
                                                password.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_HTTP,
                                                0, 0);
        if (!connection) return GetLastError();
        // Wine heeds time-outs only on the connection and request handles.
        set_timeouts(connection, timing_);
        HINTERNET request = HttpOpenRequestW(connection, L"GET", object.c_str(), nullptr, nullptr, nullptr, flags, 0);
        if (!request) {
            const DWORD e = GetLastError();
            InternetCloseHandle(connection);
            return e;
        }
        set_timeouts(request, timing_);
        if (!run_->set_request(connection, request)) {
            InternetCloseHandle(request);
            InternetCloseHandle(connection);
            return ERROR_CANCELLED;
        }
        const std::wstring all_headers = headers + L"Connection: close\r\n";
        drop_idle_connections();
        if (!HttpSendRequestW(request, all_headers.c_str(), static_cast<DWORD>(all_headers.size()), nullptr, 0))
            return GetLastError();
        return ERROR_SUCCESS;
    }

    // The length the temporary file can be continued from: 0 unless it belongs to this
    // task's address and the file's validator was saved with it.
    int64_t resumable_length(ResumeInfo* saved) {
        ResumeInfo info;
        if (!read_resume_info(info_path_, &info) || info.url != narrow(task_->url)) return 0;
        if (saved) *saved = info;
        const int64_t n = file_size(temp_path_);
        return n > 0 ? n : 0;
    }

    // Whether a partial answer continues the very file whose start is saved: the same
    // strong ETag, or for a file known by its date, the same Last-Modified and the same
    // whole length. Anything less could splice two versions of a file.
    static bool same_file(const ResumeInfo& saved, HINTERNET request, int64_t whole) {
        if (saved.length >= 0 && whole >= 0 && whole != saved.length) return false;
        if (saved.validator.front() == '"') return narrow(query_header(request, HTTP_QUERY_ETAG)) == saved.validator;
        return saved.length >= 0 && whole == saved.length &&
               narrow(query_header(request, HTTP_QUERY_LAST_MODIFIED)) == saved.validator;
    }

    // The saved part cannot be continued: the file starts over.
    Outcome restart() {
        run_->close_request();
        discard_temp();
        ++restarts_;
        return retry(TaskError::file_check_failed);
    }

    // One request, with the redirects it leads to: continues the temporary file when it
    // can be continued.
    Outcome attempt() {
        set_state(TaskState::start_pending);
        ResumeInfo saved;
        int64_t offset = resumable_length(&saved);

        std::wstring headers;
        if (!task_->referrer.empty()) headers += L"Referer: " + task_->referrer + L"\r\n";
        if (!task_->cookies.empty()) headers += L"Cookie: " + task_->cookies + L"\r\n";
        if (offset > 0) {
            headers += L"Range: bytes=" + std::to_wstring(offset) + L"-\r\n";
            headers += L"If-Range: " + widen(saved.validator) + L"\r\n";
        }
        std::wstring url = task_->url;
        HINTERNET request = nullptr;
        DWORD status = 0;
        for (int redirects = 0;; ++redirects) {
            const DWORD e = open_request(url, headers);
            if (e != ERROR_SUCCESS) {
                run_->close_request();
                if (stopping()) return stopped();
                if (e == ERROR_INTERNET_INVALID_URL || e == ERROR_INTERNET_UNRECOGNIZED_SCHEME)
                    return fail(TaskError::invalid_address);
                if (is_certificate_error(e)) return fail(TaskError::unspecified);  // trying again cannot help
                return retry(connect_error(e));
            }
            request = run_->request;
            {
                std::lock_guard<std::mutex> lock(task_->mu);
                task_->connected = true;
            }
            DWORD len = sizeof status;
            if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len, nullptr)) {
                run_->close_request();
                return retry(TaskError::unspecified);
            }
            if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) break;
            // Followed by us, a bounded number of times, to http or https only and never
            // from https down to plain http.
            std::wstring next;
            const bool allowed = redirect_target(url, query_header(request, HTTP_QUERY_LOCATION), &next);
            run_->close_request();
            if (stopping()) return stopped();
            if (!allowed || redirects >= kMaxRedirects) return fail(TaskError::invalid_address);
            url = next;
        }

        uint64_t content_length = 0;
        bool bad_length = false;
        const bool has_length = content_length_of(request, &content_length, &bad_length);
        if ((status == 200 || status == 206) && bad_length) {
            // No one can tell where such a body ends.
            run_->close_request();
            return fail(TaskError::file_check_failed);
        }
        int64_t total = -1;
        if (status == 206 && offset > 0) {
            uint64_t first = 0;
            int64_t whole = -1;
            if (!parse_content_range(query_header(request, HTTP_QUERY_CONTENT_RANGE), &first, &whole) ||
                first != static_cast<uint64_t>(offset) || !same_file(saved, request, whole) ||
                (has_length && whole >= 0 && static_cast<uint64_t>(whole - offset) != content_length)) {
                // Not the rest of the file that was saved.
                return restart();
            }
            total = whole >= 0 ? whole : has_length ? offset + static_cast<int64_t>(content_length) : -1;
        } else if (status == 200) {
            if (offset > 0) ++restarts_;  // the whole file again, from its first byte
            offset = 0;
            total = has_length ? static_cast<int64_t>(content_length) : -1;
            ResumeInfo fresh;
            fresh.url = narrow(task_->url);
            fresh.length = total;
            const std::wstring etag = query_header(request, HTTP_QUERY_ETAG);
            if (!etag.empty() && etag.compare(0, 2, L"W/") != 0) fresh.validator = narrow(etag);
            else fresh.validator = narrow(query_header(request, HTTP_QUERY_LAST_MODIFIED));
            DeleteFileW(info_path_.c_str());
            if (!fresh.validator.empty() && !fresh.url.empty()) write_resume_info(info_path_, fresh);
        } else if (status == 416 && offset > 0) {
            return restart();
        } else if (status == 408 || status == 429 || status >= 500) {
            run_->close_request();
            return retry(TaskError::unspecified);
        } else {
            run_->close_request();
            return fail(TaskError::invalid_address);
        }

        // The response is good: write it.
        {
            std::lock_guard<std::mutex> lock(task_->mu);
            task_->creating_file = true;
        }
        Handle file(CreateFileW(temp_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER at;
        at.QuadPart = offset;
        const bool placed = file.ok() && SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
        {
            std::lock_guard<std::mutex> lock(task_->mu);
            task_->creating_file = false;
            if (task_->run == run_) {
                task_->total = total >= 0 ? total : 0;
                task_->total_known = total >= 0;
                task_->downloaded = offset;
                task_->meter.clear();
                task_->sample(offset);
                if (!stopping()) task_->state = TaskState::downloading;
            }
        }
        if (!placed) {
            run_->close_request();
            return fail(TaskError::create_file_failed);
        }

        BackgroundFlush flusher(temp_path_);
        int64_t unflushed = 0;
        std::vector<char> buffer(kReadBuffer);
        int64_t written = offset;
        const DWORD started = now_ms();
        int64_t run_bytes = 0;
        for (;;) {
            if (stopping()) return stopped();
            DWORD got = 0;
            if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
                const DWORD e = GetLastError();
                run_->close_request();
                if (stopping()) return stopped();
                return retry(connect_error(e) == TaskError::task_timeout ? TaskError::task_timeout
                                                                          : TaskError::unspecified);
            }
            if (got == 0) break;
            DWORD done = 0;
            if (!WriteFile(file.get(), buffer.data(), got, &done, nullptr) || done != got) {
                run_->close_request();
                return fail(TaskError::write_file_failed);
            }
            written += got;
            run_bytes += got;
            unflushed += got;
            if (unflushed >= kFlushEvery) {
                flusher.kick();
                unflushed = 0;
            }
            {
                std::lock_guard<std::mutex> lock(task_->mu);
                if (task_->run == run_) {
                    task_->downloaded = written;
                    task_->origin_bytes += got;
                    task_->receiving = true;
                    if (total < 0) task_->total = written;
                    task_->sample(written);
                }
            }
            const int32_t limit = speed_limit_kb_->load();
            if (limit > 0) {
                const double due = static_cast<double>(run_bytes) * 1000.0 / (limit * 1024.0);
                const double elapsed = static_cast<double>(elapsed_ms(started, now_ms()));
                if (due > elapsed && !pause(static_cast<DWORD>(due - elapsed))) return stopped();
            }
        }
        run_->close_request();
        if (total >= 0 && written < total) return retry(TaskError::unspecified);
        if (total >= 0 && written > total) {
            file.reset();
            discard_temp();
            return fail(TaskError::file_check_failed);
        }
        // Only data that is on the disk may get the final name.
        flusher.wait();
        if (!FlushFileBuffers(file.get())) return fail(TaskError::write_file_failed);
        file.reset();
        expected_ = total;
        Outcome o;
        o.kind = Outcome::done;
        return o;
    }

    void discard_temp() {
        DeleteFileW(temp_path_.c_str());
        DeleteFileW(info_path_.c_str());
    }

    // The whole file is in the temporary file: give it its final name.
    Outcome finish(const std::wstring& final_path) {
        if (expected_ >= 0 && file_size(temp_path_) != expected_) return fail(TaskError::file_check_failed);
        if (!MoveFileExW(temp_path_.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return fail(TaskError::rename_failed);
        DeleteFileW(info_path_.c_str());
        std::lock_guard<std::mutex> lock(task_->mu);
        if (task_->run == run_) {
            task_->total = task_->downloaded = file_size(final_path);
        }
        Outcome o;
        o.kind = Outcome::done;
        return o;
    }

    std::shared_ptr<Task> task_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<Run> previous_;
    HINTERNET session_;
    std::atomic<int32_t>* speed_limit_kb_;
    std::wstring temp_path_, info_path_;
    int64_t expected_ = -1;
    Timing timing_;
    int restarts_ = 0;  // times the saved part was thrown away in this run
};

}  // namespace

namespace {

// The partner identifier of "id.dat" beside the helper ("id=" line), which the engine
// names in its requests; empty when the file is missing or holds none.
std::wstring partner_id() {
    wchar_t exe[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    path = path.substr(0, slash + 1) + L"id.dat";
    Handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f.ok()) return std::wstring();
    char buf[512];
    DWORD got = 0;
    if (!ReadFile(f.get(), buf, sizeof buf, &got, nullptr)) return std::wstring();
    const std::string text(buf, got);
    const size_t at = text.find("\nid=");
    if (at == std::string::npos) return std::wstring();
    std::wstring id;
    for (size_t i = at + 4; i < text.size() && text[i] >= '0' && text[i] <= '9' && id.size() < 16; ++i)
        id.push_back(static_cast<wchar_t>(text[i]));
    return id;
}

// A file name that saves as itself: no folder or device separators, and not a name
// Windows changes (it drops a trailing dot or blank, so "a." and "a " would both write
// "a") or takes for a folder ("." and "..").
bool is_task_file_name(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") return false;
    if (name.back() == L'.' || name.back() == L' ') return false;
    return name.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos;
}

}  // namespace

TaskTable::TaskTable() {
    std::wstring agent = L"Mozilla/4.0 (compatible; Qelmo engine";
    const std::wstring partner = partner_id();
    if (!partner.empty()) agent += L"; partner " + partner;
    agent += L")";
    HINTERNET s = InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (s) {
        set_timeouts(s, timing_from_environment());
        // Several tasks may fetch from the same server at once.
        DWORD v = 16;
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &v, sizeof v);
        InternetSetOptionW(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &v, sizeof v);
    }
    session_ = s;
}

TaskTable::~TaskTable() {
    if (session_) InternetCloseHandle(static_cast<HINTERNET>(session_));
}

int32_t TaskTable::create(const TaskParams& params) {
    auto task = std::make_shared<Task>();
    task->url = field_text(params.url, kTaskUrlUnits + 1);
    task->referrer = field_text(params.referrer_url, kTaskUrlUnits + 1);
    task->cookies = field_text(params.cookies, kTaskCookieUnits + 1);
    task->folder = field_text(params.save_folder, kTaskNameUnits + 1);
    task->name = field_text(params.file_name, kTaskNameUnits + 1);
    task->resume = params.resume != 0;
    if (task->url.empty() || task->folder.empty() || task->name.empty()) return 0;
    if (!is_task_file_name(task->name)) return 0;
    std::lock_guard<std::mutex> lock(mu_);
    task->handle = next_handle_++;
    tasks_[task->handle] = task;
    return task->handle;
}

int32_t TaskTable::start(int32_t handle) {
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = tasks_.find(handle);
        if (it == tasks_.end()) return 0;
        task = it->second;
    }
    if (!session_) return 0;
    std::shared_ptr<Run> previous;
    auto run = std::make_shared<Run>();
    {
        std::lock_guard<std::mutex> lock(task->mu);
        if (task->run && WaitForSingleObject(task->run->done_event, 0) == WAIT_TIMEOUT && !task->run->stopped)
            return 1;  // already running
        previous = task->run;
        task->run = run;
        task->state = TaskState::start_pending;
        task->error = TaskError::unspecified;
        task->meter.clear();
    }
    try {
        std::thread(Transfer(task, run, previous, static_cast<HINTERNET>(session_), &speed_limit_kb_)).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(task->mu);
        task->state = TaskState::failed;
        return 0;
    }
    return 1;
}

int32_t TaskTable::stop(int32_t handle, bool force) {
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = tasks_.find(handle);
        if (it == tasks_.end()) return 0;
        task = it->second;
    }
    std::shared_ptr<Run> run;
    {
        std::lock_guard<std::mutex> lock(task->mu);
        run = task->run;
        if (!run || WaitForSingleObject(run->done_event, 0) == WAIT_OBJECT_0) return 1;
        run->stopped = true;
        SetEvent(run->stop_event);
        task->state = force ? TaskState::paused : TaskState::pause_pending;
        task->receiving = false;
    }
    if (force) {
        run->close_request();
        return 1;
    }
    return WaitForSingleObject(run->done_event, kStopWaitMs) == WAIT_OBJECT_0 ? 1 : 0;
}

int32_t TaskTable::remove(int32_t handle) {
    if (!stop(handle, true)) return 0;
    std::lock_guard<std::mutex> lock(mu_);
    tasks_.erase(handle);
    return 1;
}

int32_t TaskTable::query(int32_t handle, TaskInfo* info) {
    std::shared_ptr<Task> task;
    {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = tasks_.find(handle);
        if (it == tasks_.end()) return 0;
        task = it->second;
    }
    std::memset(info, 0, sizeof *info);
    std::lock_guard<std::mutex> lock(task->mu);
    info->state = static_cast<int32_t>(task->state);
    info->error_code = task->state == TaskState::failed ? static_cast<int32_t>(task->error) : 0;
    for (size_t i = 0; i < task->name.size() && i < kTaskNameUnits; ++i)
        info->file_name[i] = static_cast<EngineChar>(task->name[i]);
    info->total_size = task->total;
    info->downloaded_size = task->downloaded;
    info->progress_fraction = task->state == TaskState::finished ? 1.0f
                              : task->total_known && task->total > 0 ? static_cast<float>(static_cast<double>(task->downloaded) /
                                                                     static_cast<double>(task->total))
                                                : 0.0f;
    const bool active = task->state == TaskState::downloading || task->state == TaskState::start_pending;
    info->source_count = active && task->connected ? 1 : 0;
    info->active_source_count = active && task->receiving ? 1 : 0;
    info->origin_bytes = task->origin_bytes;
    info->speed = task->state == TaskState::downloading ? task->speed() : 0;
    info->origin_usable = task->connected ? 1 : 0;
    info->creating_file = task->creating_file ? 1 : 0;
    return 1;
}

void TaskTable::stop_all() {
    std::vector<std::shared_ptr<Run>> runs;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& t : tasks_) {
            std::lock_guard<std::mutex> task_lock(t.second->mu);
            std::shared_ptr<Run> run = t.second->run;
            if (!run || WaitForSingleObject(run->done_event, 0) == WAIT_OBJECT_0) continue;
            run->stopped = true;
            SetEvent(run->stop_event);
            t.second->state = TaskState::pause_pending;
            runs.push_back(run);
        }
    }
    const DWORD started = now_ms();
    for (auto& run : runs) {
        const DWORD spent = elapsed_ms(started, now_ms());
        if (spent >= 10000 || WaitForSingleObject(run->done_event, 10000 - spent) != WAIT_OBJECT_0)
            run->close_request();
    }
}
