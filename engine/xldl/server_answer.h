// What a transfer does with the server's answer to its GET: follow its redirect, write
// the body where the saved part ends, write the whole file from its first byte, take
// the saved part as the whole file, throw the saved part away and ask again, ask again
// later, or give up; and, once an attempt has ended short of the whole file, whether it
// moved the download on: ask again at once, after a pause, or give up. Plain values in
// and out, no I/O: the transfer reads the answer's headers and acts on the decisions.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_records.h"
#include "engine/xldl/resume_info.h"

// A length or byte position: decimal digits whose value fits in 63 bits (a file size);
// anything else, an overflow above all, is refused rather than wrapped.
bool parse_length(const std::string& s, uint64_t* out);
bool parse_length(const std::wstring& s, uint64_t* out);

// "bytes first-last/total" (total may be "*", given as -1).
bool parse_content_range(const std::wstring& s, uint64_t* first, uint64_t* last, int64_t* total);
// "bytes */total", the answer to a range that starts at or past the end of the file.
bool parse_unsatisfied_range(const std::wstring& s, int64_t* total);

// The answer's Content-Length, read from its header lines as they came
// ("HTTP/1.1 200 OK\r\nName: value\r\n...").
struct ContentLength {
    bool present = false;  // at least one Content-Length line
    bool bad = false;      // a value is no length, or two values differ: no one can tell where the body ends
    uint64_t value = 0;    // the last value given
};
ContentLength content_length_in(const std::wstring& raw_headers);

// The parts of an answer the decision looks at.
struct ServerAnswer {
    uint32_t status = 0;         // the HTTP status code (redirects are followed before)
    std::wstring raw_headers;    // the header lines as they came, for Content-Length
    std::wstring content_range;  // Content-Range, empty when none
    std::string etag;            // ETag as given, empty when none
    std::string last_modified;   // Last-Modified as given, empty when none
    std::wstring location;       // Location as given, empty when none
};

// 301, 302, 303, 307 and 308: the answer names another address.
bool is_redirect_status(uint32_t status);

struct AnswerDecision {
    enum Kind {
        resume,      // 206: the body, a piece of the file, continues the saved part at `offset`
        whole,       // 200: the body is the whole file; write it from byte 0
        complete,    // 416 naming the saved part's length: the part is the whole file
        start_over,  // the saved part is not the server's file: throw it away and ask again
        retry,       // the server may answer better later
        fail,        // give up with `error`
        redirect,    // a redirect whose Location may go into a request: resolve and follow it
    } kind = fail;
    TaskError error = TaskError::unspecified;  // start_over, retry, fail
    int64_t offset = 0;          // resume, whole, complete: where the body's first byte goes
    int64_t total = -1;          // resume, whole, complete: the whole file's length, -1 when not known
    int64_t end = -1;            // resume, whole: where the body ends, -1 when no one said; a
                                 // piece may end before `total`, and the rest is asked for then
    bool saved_part_lost = false;  // whole: a saved part was there and is written over
    std::string validator;       // whole: what names this version of the file for a later
                                 // resume (a strong ETag, else Last-Modified), empty when none
};

// `offset` is the length of the saved part asked for with a range request (0 when the
// whole file was asked for) and `saved` what was kept about that part; a saved length
// of -1 says that the part's end was never known, so that only the server's word that
// its file is exactly that long makes the part whole. A partial answer never ends the
// file by itself: one naming no total ("/*") keeps the length known, and one naming
// nothing that is known leaves the end to be confirmed.
AnswerDecision decide_answer(const ServerAnswer& answer, int64_t offset, const ResumeInfo& saved);

// The attempts of one run that end short of the whole file. An attempt moves the
// download on only when it brings the file at least `kSmallestStep` bytes past the
// longest it has been since its part was last thrown away: a server that keeps breaking
// off at the same place, or that sends its file in pieces of a few bytes, must not hold
// the task for ever nor be asked once per byte. An attempt that moves it on may ask for
// the rest at once (`ask_on`: a piece ended where it said, or a body whose end is to be
// confirmed); any other waits a pause that doubles from the first up to `kLongestPause`
// and, after `kMaxFailures` in a row, gives up. A part thrown away starts the count
// afresh: the new file grows from nothing, and the times a part may be thrown away are
// bounded on their own.
class AttemptCount {
public:
    static constexpr int64_t kSmallestStep = 64 * 1024;
    static constexpr int kMaxFailures = 5;
    static constexpr uint32_t kLongestPause = 8000;

    enum Next { ask_now, ask_after_pause, give_up };

    // `longest`: the length of the part the run starts from.
    AttemptCount(int64_t longest, uint32_t first_pause_ms);

    // An attempt has ended, leaving the file `reached` bytes long (-1: there is none);
    // `thrown_away` when the saved part was thrown away in it.
    Next after(int64_t reached, bool ask_on, bool thrown_away);
    // The pause to wait before the next attempt, after `ask_after_pause`.
    uint32_t pause_ms() const { return pause_; }

private:
    uint32_t first_pause_;
    int64_t longest_;
    int failures_ = 0;
    uint32_t pause_ = 0;       // the pause after the last attempt
    uint32_t next_pause_;      // the pause after the next attempt that does not move it on
};
