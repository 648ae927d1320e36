// One run of a task, on a thread of its own: downloads the task's URL over HTTP or
// HTTPS into "<save folder>\<file name>.qdl", resumes with validated range requests
// from what is known to be on the disk, retries dropped connections with backoff, and
// renames the finished file to its final name only when it is whole: when it has the
// length the server gave, or, when the server gave none, once the server has
// confirmed that its file ends there.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/handles.h"
#include "engine/xldl/background_flush.h"
#include "engine/xldl/internet.h"
#include "engine/xldl/resume_info.h"
#include "engine/xldl/server_answer.h"
#include "engine/xldl/task.h"

class Transfer {
public:
    // `previous` is the task's run before this one: the transfer waits for it to end.
    Transfer(std::shared_ptr<Task> task, std::shared_ptr<Run> run, std::shared_ptr<Run> previous, HINTERNET session,
             std::atomic<int32_t>* speed_limit_kb);

    // The thread's body: the whole run, until the file is whole, the task is stopped
    // or it fails; the task's state tells which.
    void operator()();

private:
    struct Outcome {
        // confirm: a body of unknown length ended; the server is asked where the file ends.
        // rest: a piece of a file of known length ended where it said; the rest is asked for.
        enum Kind { done, stopped, failed, retry, confirm, rest } kind = failed;
        TaskError error = TaskError::unspecified;
    };
    static Outcome outcome(Outcome::Kind kind, TaskError error = TaskError::unspecified);

    bool stopping() const { return run_->stopped.load(); }
    // Waits `ms` unless the task is stopped first; false when it was stopped.
    bool pause(DWORD ms);
    TaskError failure_after(DWORD e, DWORD since) const;
    void set_state(TaskState s);
    void record(const Outcome& result);

    Outcome download();
    Outcome attempt();
    std::wstring request_headers(int64_t offset, const ResumeInfo& saved, bool own_host) const;
    bool get_answer(int64_t offset, const ResumeInfo& saved, HINTERNET* request, AnswerDecision* decision,
                    Outcome* failed);
    DWORD open_request(const std::wstring& url, const std::wstring& headers, HINTERNET* request);
    void save_resume_info(const AnswerDecision& whole);
    void record_on_disk(int64_t length);
    bool keep_part(HANDLE file, BackgroundFlush& flusher, int64_t written);
    Outcome write_body(HINTERNET request, const AnswerDecision& body);
    Outcome end_body(const Outcome& received, Handle& file, BackgroundFlush& flusher, int64_t written,
                     const AnswerDecision& body);
    Outcome complete_part(int64_t length);
    Handle place_file(int64_t offset, int64_t total);
    Outcome receive(HINTERNET request, HANDLE file, BackgroundFlush& flusher, int64_t offset, int64_t total,
                    int64_t* written);
    void note_progress(int64_t written, DWORD got, int64_t total);
    bool keep_to_limit(int64_t run_bytes, DWORD started);
    int64_t resumable_length(ResumeInfo* saved);
    Outcome restart();
    Outcome too_many_restarts();
    void discard_temp();
    Outcome finish(const std::wstring& final_path);

    std::shared_ptr<Task> task_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<Run> previous_;
    HINTERNET session_;
    std::atomic<int32_t>* speed_limit_kb_;
    std::wstring temp_path_, info_path_;
    int64_t expected_ = -1;
    ResumeInfo part_;  // what names the part being written, and its length recorded on the disk
    // Where the body of an answer without validator ended, its end not yet confirmed;
    // only this run may build on it, -1 when there is none.
    int64_t unnamed_end_ = -1;
    Timing timing_;
    int restarts_ = 0;  // times the saved part was thrown away in this run
};
