// The transfer loop of the engine's helper process, over WinInet: attempts with
// backoff, the request with its redirects, the body written to the temporary file,
// and the final rename.
#include "engine/xldl/transfer.h"

#include <vector>

#include "engine/xldl/engine_channel.h"
#include "engine/xldl/redirect.h"
#include "engine/xldl/wide_text.h"

namespace {

constexpr int kMaxRestarts = 2;    // times the saved part may be thrown away before giving up
constexpr size_t kReadBuffer = 256 * 1024;
constexpr int64_t kFlushEvery = 32 * 1024 * 1024;  // bytes written between background flushes

int64_t file_size(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

}  // namespace

Transfer::Transfer(std::shared_ptr<Task> task, std::shared_ptr<Run> run, std::shared_ptr<Run> previous,
                   HINTERNET session, std::atomic<int32_t>* speed_limit_kb)
    : task_(std::move(task)), run_(std::move(run)), previous_(std::move(previous)), session_(session),
      speed_limit_kb_(speed_limit_kb), timing_(timing_from_environment()) {}

void Transfer::operator()() {
    if (previous_) {
        HANDLE waits[2] = {previous_->done_event.get(), run_->stop_event.get()};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        previous_.reset();
    }
    const Outcome result = download();
    run_->close_request();
    record(result);
    SetEvent(run_->done_event.get());
}

Transfer::Outcome Transfer::outcome(Outcome::Kind kind, TaskError error) {
    Outcome o;
    o.kind = kind;
    o.error = error;
    return o;
}

// What a connection or read that failed with `e` means for the task, the wait for it
// having begun at `since`: a failure that came only after the server had been silent
// for the whole receive time-out is a stall, whatever error WinInet gives for it
// (Wine gives ERROR_INTERNET_CONNECTION_ABORTED when no answer follows "100 Continue").
TaskError Transfer::failure_after(DWORD e, DWORD since) const {
    const TaskError error = connect_error(e);
    if ((error == TaskError::unspecified || is_dropped_connection(e)) &&
        elapsed_ms(since, now_ms()) >= timing_.receive_timeout_ms)
        return TaskError::task_timeout;
    return error;
}

bool Transfer::pause(DWORD ms) { return WaitForSingleObject(run_->stop_event.get(), ms) == WAIT_TIMEOUT; }

void Transfer::set_state(TaskState s) {
    std::lock_guard<std::mutex> lock(task_->mu);
    if (task_->run == run_ && !stopping()) task_->state = s;
}

// The task's state once the run has ended, unless a later start has taken it over. The
// task lets go of the run, so that its events are closed once nobody waits on them.
void Transfer::record(const Outcome& result) {
    std::lock_guard<std::mutex> lock(task_->mu);
    if (task_->run != run_) return;
    task_->run.reset();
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

Transfer::Outcome Transfer::download() {
    const std::wstring final_path = task_->final_path();
    temp_path_ = final_path + kTempSuffix;
    info_path_ = final_path + kTempInfoSuffix;
    if (!is_http_url(task_->url)) return outcome(Outcome::failed, TaskError::invalid_address);
    CreateDirectoryW(task_->folder.c_str(), nullptr);

    if (!task_->resume) {
        DeleteFileW(temp_path_.c_str());
        DeleteFileW(info_path_.c_str());
    }
    AttemptCount attempts(resumable_length(nullptr), timing_.first_backoff_ms);
    for (;;) {
        if (stopping()) return outcome(Outcome::stopped);
        const int restarts_before = restarts_;
        const Outcome o = attempt();
        if (o.kind == Outcome::done) return finish(final_path);
        const bool ask_on = o.kind == Outcome::confirm || o.kind == Outcome::rest;
        if (o.kind != Outcome::retry && !ask_on) return o;
        if (restarts_ > kMaxRestarts) return too_many_restarts();
        switch (attempts.after(file_size(temp_path_), ask_on, restarts_ != restarts_before)) {
            case AttemptCount::ask_now:
                continue;
            case AttemptCount::give_up:
                return outcome(Outcome::failed, o.error);
            case AttemptCount::ask_after_pause:
                break;
        }
        {
            std::lock_guard<std::mutex> lock(task_->mu);
            task_->receiving = false;
        }
        if (!pause(attempts.pause_ms())) return outcome(Outcome::stopped);
    }
}

// One request, with the redirects it leads to: continues the temporary file when it
// can be continued.
Transfer::Outcome Transfer::attempt() {
    set_state(TaskState::start_pending);
    ResumeInfo saved;
    const int64_t offset = resumable_length(&saved);
    HINTERNET request = nullptr;
    AnswerDecision d;
    Outcome failed;
    if (!get_answer(offset, saved, &request, &d, &failed)) return failed;

    switch (d.kind) {
        case AnswerDecision::start_over:
            return restart();
        case AnswerDecision::retry:
            run_->close_request();
            return outcome(Outcome::retry, d.error);
        case AnswerDecision::fail:
        case AnswerDecision::redirect:
            run_->close_request();
            return outcome(Outcome::failed, d.error);
        case AnswerDecision::complete:
            run_->close_request();
            return complete_part(d.total);
        case AnswerDecision::whole:
            // The whole file again, from its first byte: the saved part is thrown away.
            if (d.saved_part_lost && ++restarts_ > kMaxRestarts) return too_many_restarts();
            save_resume_info(d);
            break;
        case AnswerDecision::resume:
            // What lies past the offset is cut off: the record must not reach past it. A
            // length named for the first time is kept for the pieces after this one.
            part_ = saved;
            part_.length = d.total;
            part_.on_disk = -1;
            record_on_disk(d.offset);
            break;
    }
    return write_body(request, d);
}

// The request's header lines; the task's cookies go only to the host of its own
// address (`own_host`), never to another that a redirect leads to, nor back from it.
std::wstring Transfer::request_headers(int64_t offset, const ResumeInfo& saved, bool own_host) const {
    std::wstring headers;
    if (!task_->referrer.empty()) headers += L"Referer: " + task_->referrer + L"\r\n";
    if (own_host && !task_->cookies.empty()) headers += L"Cookie: " + task_->cookies + L"\r\n";
    if (offset > 0) headers += L"Range: bytes=" + std::to_wstring(offset) + L"-\r\n";
    if (offset > 0 && !saved.validator.empty()) headers += L"If-Range: " + widen(saved.validator) + L"\r\n";
    return headers;
}

// Sends the GET for the task's address, asking for what lies past `offset` of the saved
// part, and follows its redirects. True with the request that gave an answer other
// than a redirect and the decision on it; false with the outcome of the attempt when
// no such answer came.
bool Transfer::get_answer(int64_t offset, const ResumeInfo& saved, HINTERNET* request, AnswerDecision* decision,
                          Outcome* failed) {
    // The task's cookies go along only while the redirects stay on its own host.
    RequestTarget own, hop;
    bool own_host = request_target(task_->url, &own);
    std::wstring url = task_->url;
    for (int redirects = 0;; ++redirects) {
        own_host = own_host && request_target(url, &hop) && same_host(own, hop);
        const DWORD asked = now_ms();
        const DWORD e = open_request(url, request_headers(offset, saved, own_host), request);
        if (e != ERROR_SUCCESS) {
            run_->close_request();
            if (stopping()) *failed = outcome(Outcome::stopped);
            else if (e == ERROR_INTERNET_INVALID_URL || e == ERROR_INTERNET_UNRECOGNIZED_SCHEME)
                *failed = outcome(Outcome::failed, TaskError::invalid_address);
            else if (is_certificate_error(e))  // trying again cannot help; no server that can be trusted
                *failed = outcome(Outcome::failed, TaskError::no_server_ip);
            else *failed = outcome(Outcome::retry, failure_after(e, asked));
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(task_->mu);
            task_->connected = true;
        }
        DWORD status = 0;
        if (!status_code(*request, &status)) {
            // An answer without a status is no answer: the server serves no one.
            run_->close_request();
            *failed = outcome(Outcome::retry, TaskError::no_server_ip);
            return false;
        }
        const ServerAnswer answer = read_answer(*request, status);
        *decision = decide_answer(answer, offset, saved);
        if (!is_redirect_status(status)) return true;
        std::wstring next;
        const bool allowed =
            decision->kind == AnswerDecision::redirect && redirect_target(url, answer.location, &next);
        run_->close_request();
        if (stopping() || !allowed || redirects >= kMaxRedirects) {
            *failed = stopping() ? outcome(Outcome::stopped) : outcome(Outcome::failed, TaskError::invalid_address);
            return false;
        }
        url = next;
    }
}

// Connects and sends the GET for `url` (redirects are not followed here); the
// handles are kept in the run so that a forced stop can close them. The Windows
// error, ERROR_SUCCESS when an answer came.
DWORD Transfer::open_request(const std::wstring& url, const std::wstring& headers, HINTERNET* request) {
    RequestTarget target;
    if (!request_target(url, &target)) return ERROR_INTERNET_INVALID_URL;
    // Redirects are ours to check; the connection is not kept for a later request,
    // so that nothing a server sends past a body can be read as the next answer.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (target.secure) flags |= INTERNET_FLAG_SECURE;
    InternetHandle connection(InternetConnectW(session_, target.host.c_str(), target.port,
                                               target.user.empty() ? nullptr : target.user.c_str(),
                                               target.password.empty() ? nullptr : target.password.c_str(),
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return GetLastError();
    // Wine heeds time-outs only on the connection and request handles.
    set_timeouts(connection.get(), timing_);
    InternetHandle opened(
        HttpOpenRequestW(connection.get(), L"GET", target.object.c_str(), nullptr, nullptr, nullptr, flags, 0));
    if (!opened) return GetLastError();
    set_timeouts(opened.get(), timing_);
    *request = opened.get();
    if (!run_->set_request(connection, opened)) return ERROR_CANCELLED;
    const std::wstring all_headers = headers + L"Connection: close\r\n";
    drop_idle_connections();
    if (!HttpSendRequestW(*request, all_headers.c_str(), static_cast<DWORD>(all_headers.size()), nullptr, 0))
        return GetLastError();
    return ERROR_SUCCESS;
}

// A whole file is coming: what names it is kept for a later resume.
void Transfer::save_resume_info(const AnswerDecision& whole) {
    part_ = ResumeInfo();
    part_.url = narrow(task_->url);
    part_.length = whole.total;
    part_.validator = whole.validator;
    part_.on_disk = 0;
    DeleteFileW(info_path_.c_str());
    if (!part_.validator.empty() && !part_.url.empty()) write_resume_info(info_path_, part_);
}

// Records that the part's first `length` bytes are on the disk, for a later resume.
void Transfer::record_on_disk(int64_t length) {
    if (length <= part_.on_disk) return;
    part_.on_disk = length;
    if (!part_.validator.empty() && !part_.url.empty()) write_resume_info(info_path_, part_);
}

// Puts the part's `written` bytes on the disk and records their length; false when
// they could not be flushed.
bool Transfer::keep_part(HANDLE file, BackgroundFlush& flusher, int64_t written) {
    flusher.wait();
    if (!FlushFileBuffers(file)) return false;
    record_on_disk(written);
    return true;
}

// Writes the answer's body into the temporary file from the decision's offset; its
// total is the whole file's length and its end where the body ends, -1 when not known.
Transfer::Outcome Transfer::write_body(HINTERNET request, const AnswerDecision& body) {
    const int64_t offset = body.offset, total = body.total;
    unnamed_end_ = -1;
    Handle file = place_file(offset, total);
    if (!file) {
        run_->close_request();
        return outcome(Outcome::failed, TaskError::create_file_failed);
    }
    // The record is written on the flush's thread; this thread touches it again only
    // once that flush has ended.
    BackgroundFlush flusher(temp_path_, [this](int64_t length) { record_on_disk(length); });
    int64_t written = offset;
    const Outcome received = receive(request, file.get(), flusher, offset, total, &written);
    run_->close_request();
    return end_body(received, file, flusher, written, body);
}

// What comes of a body that has ended, read whole or not: `written` bytes are in the
// file. Whatever comes next builds only on what is on the disk. The file is whole only
// at its known length: a piece that ended where it said asks for the rest, or, when no
// length is known, where the file ends.
Transfer::Outcome Transfer::end_body(const Outcome& received, Handle& file, BackgroundFlush& flusher,
                                     int64_t written, const AnswerDecision& body) {
    const int64_t total = body.total, end = body.end;
    if (end >= 0 && written > end) {
        // More than announced: no one can tell which bytes are the file's.
        flusher.close();
        file.reset();
        discard_temp();
        return outcome(Outcome::failed, TaskError::file_check_failed);
    }
    const bool kept = keep_part(file.get(), flusher, written);
    if (received.kind != Outcome::done) return received;
    if (!kept) return outcome(Outcome::failed, TaskError::write_file_failed);
    if (end < 0) {
        // Nothing told where the body ends: a close or a last chunk may as well be a cut.
        unnamed_end_ = written;
        return outcome(Outcome::confirm, TaskError::file_check_failed);
    }
    // A body that ends before its announced end, and pieces that never reach the whole
    // length, fail the task as a file that does not check out once they stop moving it on.
    if (written < end) return outcome(Outcome::retry, TaskError::file_check_failed);
    if (total < 0) return outcome(Outcome::confirm, TaskError::file_check_failed);
    if (written < total) return outcome(Outcome::rest, TaskError::file_check_failed);
    file.reset();
    expected_ = total;
    return outcome(Outcome::done);
}

// The server has confirmed that its file is as long as the part: the part, cut at that
// length, is the file.
Transfer::Outcome Transfer::complete_part(int64_t length) {
    Handle file = place_file(length, length);
    if (!file) return outcome(Outcome::failed, TaskError::create_file_failed);
    if (!FlushFileBuffers(file.get())) return outcome(Outcome::failed, TaskError::write_file_failed);
    expected_ = length;
    return outcome(Outcome::done);
}

// Opens the temporary file cut at `offset`, where the body's first byte goes, and shows
// the task as downloading from there; no file when it cannot be opened or cut.
Handle Transfer::place_file(int64_t offset, int64_t total) {
    {
        std::lock_guard<std::mutex> lock(task_->mu);
        task_->creating_file = true;
    }
    Handle file(CreateFileW(temp_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = offset;
    const bool placed = file && SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file.get());
    std::lock_guard<std::mutex> lock(task_->mu);
    task_->creating_file = false;
    if (task_->run == run_) {
        task_->total = total >= 0 ? total : 0;
        task_->total_known = total >= 0;
        // The speed goes on over a body that continues where the last one ended (the
        // next piece of a server that sends its file in slices).
        if (offset != task_->downloaded) task_->meter.clear();
        task_->downloaded = offset;
        task_->sample(offset);
        if (!stopping()) task_->state = TaskState::downloading;
    }
    if (!placed) file.reset();
    return file;
}

// Reads the body to its end into `file`, counting in `written`: done when the server
// ended it, else why the body was not read whole.
Transfer::Outcome Transfer::receive(HINTERNET request, HANDLE file, BackgroundFlush& flusher, int64_t offset,
                                    int64_t total, int64_t* written) {
    std::vector<char> buffer(kReadBuffer);
    int64_t unflushed = 0;
    const DWORD started = now_ms();
    for (;;) {
        if (stopping()) return outcome(Outcome::stopped);
        DWORD got = 0;
        const DWORD asked = now_ms();
        if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            const DWORD e = GetLastError();
            run_->close_request();
            if (stopping()) return outcome(Outcome::stopped);
            return outcome(Outcome::retry, failure_after(e, asked));
        }
        if (got == 0) return outcome(Outcome::done);
        DWORD done = 0;
        if (!WriteFile(file, buffer.data(), got, &done, nullptr) || done != got) {
            run_->close_request();
            return outcome(Outcome::failed, TaskError::write_file_failed);
        }
        *written += got;
        unflushed += got;
        if (unflushed >= kFlushEvery) {
            flusher.kick(*written);
            unflushed = 0;
        }
        note_progress(*written, got, total);
        if (!keep_to_limit(*written - offset, started)) return outcome(Outcome::stopped);
    }
}

void Transfer::note_progress(int64_t written, DWORD got, int64_t total) {
    std::lock_guard<std::mutex> lock(task_->mu);
    if (task_->run != run_) return;
    task_->downloaded = written;
    task_->origin_bytes += got;
    task_->receiving = true;
    if (total < 0) task_->total = written;
    task_->sample(written);
}

// Holds the transfer to the speed limit, if one is set: waits until `run_bytes` are
// due since `started`. False when the task was stopped meanwhile.
bool Transfer::keep_to_limit(int64_t run_bytes, DWORD started) {
    const int32_t limit = speed_limit_kb_->load();
    if (limit <= 0) return true;
    const double due = static_cast<double>(run_bytes) * 1000.0 / (limit * 1024.0);
    const double elapsed = static_cast<double>(elapsed_ms(started, now_ms()));
    return due <= elapsed || pause(static_cast<DWORD>(due - elapsed));
}

// The length the temporary file can be continued from: what is recorded as on the
// disk, 0 unless it belongs to this task's address and the file's validator was saved
// with it. A part saved without that record is not trusted; a part without validator
// only while this run confirms its end.
int64_t Transfer::resumable_length(ResumeInfo* saved) {
    ResumeInfo info;
    if (!read_resume_info(info_path_, &info) || info.url != narrow(task_->url)) {
        if (unnamed_end_ < 0) return 0;
        info = ResumeInfo();
        info.url = narrow(task_->url);
        info.on_disk = unnamed_end_;
    }
    if (saved) *saved = info;
    const int64_t n = file_size(temp_path_);
    const int64_t usable = n < info.on_disk ? n : info.on_disk;
    return usable > 0 ? usable : 0;
}

// The saved part has been thrown away more often than allowed: the server's answers do
// not agree on the file.
Transfer::Outcome Transfer::too_many_restarts() {
    run_->close_request();
    discard_temp();
    return outcome(Outcome::failed, TaskError::file_check_failed);
}

// The saved part cannot be continued: the file starts over.
Transfer::Outcome Transfer::restart() {
    run_->close_request();
    discard_temp();
    ++restarts_;
    return outcome(Outcome::retry, TaskError::file_check_failed);
}

void Transfer::discard_temp() {
    unnamed_end_ = -1;
    DeleteFileW(temp_path_.c_str());
    DeleteFileW(info_path_.c_str());
}

// The whole file is in the temporary file: give it its final name.
Transfer::Outcome Transfer::finish(const std::wstring& final_path) {
    if (expected_ >= 0 && file_size(temp_path_) != expected_)
        return outcome(Outcome::failed, TaskError::file_check_failed);
    if (!MoveFileExW(temp_path_.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return outcome(Outcome::failed, TaskError::rename_failed);
    DeleteFileW(info_path_.c_str());
    std::lock_guard<std::mutex> lock(task_->mu);
    if (task_->run == run_) task_->total = task_->downloaded = file_size(final_path);
    return outcome(Outcome::done);
}
