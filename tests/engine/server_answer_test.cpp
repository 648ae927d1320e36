// What a transfer does with each answer of the server: one row per kind of answer,
// for a plain request (nothing saved) and for a range request over a saved part; and
// what it does after each attempt that ended short of the whole file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/xldl/server_answer.h"

namespace {

// Range requests in the rows ask from this offset, and answers are checked against it: a 206 must
// start at 400, and a 416 naming a length of 400 says the saved part is already the whole file.
constexpr int64_t kSaved = 400;  // the saved part asked to be continued
constexpr const char* kDate = "Tue, 01 Dec 2026 10:00:00 GMT";

// What was kept about the saved part: a strong ETag, or a date with or without the
// whole file's length.
const ResumeInfo kNothing;
// Given as the URL, the validator and the whole file's length, with -1 for a length never named;
// the validator is an ETag or, in the date rows, the Last-Modified value.
const ResumeInfo kByEtag{"http://127.0.0.1/f", "\"v1\"", 1000};
const ResumeInfo kByDate{"http://127.0.0.1/f", kDate, 1000};
const ResumeInfo kByDateNoLength{"http://127.0.0.1/f", kDate, -1};
// A part whose answer named no length: its end is still to be confirmed.
const ResumeInfo kByEtagNoLength{"http://127.0.0.1/f", "\"v1\"", -1};
// A part as long as the whole file it was saved for.
const ResumeInfo kWholeByEtag{"http://127.0.0.1/f", "\"v1\"", kSaved};

using K = AnswerDecision::Kind;

// The length 16 is passed so the string keeps its zero unit; built from the bare literal it would
// stop at the zero and leave only the text before it.
const std::wstring kZeroInLocation(L"Location: /a\0b\r\n", 16);

// One server answer together with what decide_answer is expected to make of it; rows fill the
// first fields in order and leave the trailing defaults for failures, redirects and retries.
struct Row {
    const char* name;
    uint32_t status;
    std::wstring header_lines;  // after the status line, each ended by CR LF
    // Handed to the answer on its own rather than among the header lines; an empty value stands
    // for an answer without Content-Range.
    const wchar_t* content_range;
    const char* etag;
    const char* last_modified;
    // 0 for a plain request, kSaved for a range request over the saved part.
    int64_t offset;
    const ResumeInfo* saved;
    // What is decided; offset, total, lost and validator count only for resume/whole.
    K kind;
    TaskError error;
    // Expected decision offset: 0 for whole, kSaved for resume.
    int64_t at = 0;
    // Expected total length of the file, -1 when the answer leaves it unknown.
    int64_t total = -1;
    // Whether the decision must report the saved part as lost, as when a 200 answers a range
    // request.
    bool lost = false;
    // Only a whole decision is expected to name a validator; for resume the decision's validator
    // must be empty.
    const char* validator = "";
    int64_t end = -1;  // resume, whole: where the body ends; -1: at `total`
};

// unspecified stands for no error in the rows that succeed, redirect or retry.
constexpr TaskError kNone = TaskError::unspecified;
constexpr TaskError kCheck = TaskError::file_check_failed;
constexpr TaskError kAddress = TaskError::invalid_address;
constexpr TaskError kTimeout = TaskError::task_timeout;
constexpr TaskError kNoServer = TaskError::no_server_ip;

// Example: "206 shorter than asked" gets bytes 400-699 of 1000 with a 300-byte body; the last byte
// named is 699, so the body ends at 700 while the total stays 1000 and the transfer resumes at
// 400. Length and range must agree: 400-999 leaves 600 bytes, so a Content-Length of 500 means
// start over.
const Row kRows[] = {
    // 200: the whole file, whatever was asked.
    {"200, plain request, length and strong ETag", 200, L"Content-Length: 1000\r\n", L"", "\"v1\"", kDate, 0, &kNothing,
     K::whole, kNone, 0, 1000, false, "\"v1\""},
    {"200 without length, weak ETag: the date names the file", 200, L"", L"", "W/\"v1\"", kDate, 0, &kNothing, K::whole,
     kNone, 0, -1, false, kDate},
    {"200 without any validator", 200, L"Content-Length: 5\r\n", L"", "", "", 0, &kNothing, K::whole, kNone, 0, 5, false,
     ""},
    {"200 to a range request: the saved part is written over", 200, L"Content-Length: 1000\r\n", L"", "\"v2\"", "",
     kSaved, &kByEtag, K::whole, kNone, 0, 1000, true, "\"v2\""},
    {"200 with two equal lengths", 200, L"Content-Length: 1000\r\nContent-Length: 1000\r\n", L"", "", kDate, 0, &kNothing,
     K::whole, kNone, 0, 1000, false, kDate},
    {"200 with two different lengths", 200, L"Content-Length: 1000\r\nContent-Length: 999\r\n", L"", "\"v1\"", "", 0,
     &kNothing, K::fail, kCheck},
    {"200 with a length that is no number", 200, L"Content-Length: 10x\r\n", L"", "\"v1\"", "", 0, &kNothing, K::fail,
     kCheck},
    {"200 with a length past 63 bits", 200, L"Content-Length: 9223372036854775808\r\n", L"", "\"v1\"", "", 0, &kNothing,
     K::fail, kCheck},
    {"200 with a length past 64 bits", 200, L"Content-Length: 18446744073709551617\r\n", L"", "\"v1\"", "", 0, &kNothing,
     K::fail, kCheck},
    {"200 with the largest 63-bit length", 200, L"Content-Length: 9223372036854775807\r\n", L"", "\"v1\"", "", 0,
     &kNothing, K::whole, kNone, 0, INT64_MAX, false, "\"v1\""},
    {"200, header name in other case, blanks around", 200, L"content-LENGTH \t: \t1000 \r\n", L"", "\"v1\"", "", 0,
     &kNothing, K::whole, kNone, 0, 1000, false, "\"v1\""},

    // 206 to the range request: the rest of the very file saved, or start over.
    {"206 continuing the same strong ETag", 206, L"Content-Length: 600\r\n", L"bytes 400-999/1000", "\"v1\"", "", kSaved,
     &kByEtag, K::resume, kNone, kSaved, 1000},
    {"206 without a length", 206, L"", L"bytes 400-999/1000", "\"v1\"", "", kSaved, &kByEtag, K::resume, kNone, kSaved,
     1000},
    {"206 with an unknown total: the saved length stays", 206, L"Content-Length: 600\r\n", L"bytes 400-999/*", "\"v1\"",
     "", kSaved, &kByEtag, K::resume, kNone, kSaved, 1000},
    {"206 with neither total nor length, none saved", 206, L"", L"bytes 400-999/*", "\"v1\"", "", kSaved,
     &kByEtagNoLength, K::resume, kNone, kSaved, -1, false, "", 1000},
    {"206 with an unknown total, shorter than the saved length: a piece, not the end", 206,
     L"Content-Length: 300\r\n", L"bytes 400-699/*", "\"v1\"", "", kSaved, &kByEtag, K::resume, kNone, kSaved, 1000,
     false, "", 700},
    {"206 with an unknown total to a part of unknown length: a piece, the end still unknown", 206,
     L"Content-Length: 300\r\n", L"bytes 400-699/*", "\"v1\"", "", kSaved, &kByEtagNoLength, K::resume, kNone, kSaved,
     -1, false, "", 700},
    {"206 with an unknown total reaching past the saved length", 206, L"Content-Length: 700\r\n", L"bytes 400-1099/*",
     "\"v1\"", "", kSaved, &kByEtag, K::start_over, kCheck},
    {"206 N-N with an unknown total and no body: no piece and no end", 206, L"Content-Length: 0\r\n", L"bytes 400-400/*",
     "\"v1\"", "", kSaved, &kByEtagNoLength, K::start_over, kCheck},
    {"206 N-N with the saved length and no body", 206, L"Content-Length: 0\r\n", L"bytes 400-400/*", "\"v1\"", "",
     kSaved, &kByEtag, K::start_over, kCheck},
    {"206 shorter than asked, the whole length named: a capped server's piece", 206, L"Content-Length: 300\r\n",
     L"bytes 400-699/1000", "\"v1\"", "", kSaved, &kByEtag, K::resume, kNone, kSaved, 1000, false, "", 700},
    {"206 shorter than asked without a length", 206, L"", L"bytes 400-699/1000", "\"v1\"", "", kSaved, &kByEtag,
     K::resume, kNone, kSaved, 1000, false, "", 700},
    {"206 piece by date and length", 206, L"Content-Length: 300\r\n", L"bytes 400-699/1000", "", kDate, kSaved, &kByDate,
     K::resume, kNone, kSaved, 1000, false, "", 700},
    {"206 piece naming the total where none was saved: the total becomes known", 206, L"Content-Length: 300\r\n",
     L"bytes 400-699/1000", "\"v1\"", "", kSaved, &kByEtagNoLength, K::resume, kNone, kSaved, 1000, false, "", 700},
    {"206 whose range ends past its total", 206, L"", L"bytes 400-1099/1000", "\"v1\"", "", kSaved, &kByEtag,
     K::start_over, kCheck},
    {"206 whose range ends before it starts", 206, L"", L"bytes 400-300/1000", "\"v1\"", "", kSaved, &kByEtag,
     K::start_over, kCheck},
    {"206 piece whose length is not what its range holds", 206, L"Content-Length: 200\r\n", L"bytes 400-699/1000",
     "\"v1\"", "", kSaved, &kByEtag, K::start_over, kCheck},
    {"206 for a file known by its date and length", 206, L"Content-Length: 600\r\n", L"bytes 400-999/1000", "", kDate,
     kSaved, &kByDate, K::resume, kNone, kSaved, 1000},
    {"206 at another offset", 206, L"Content-Length: 1000\r\n", L"bytes 0-999/1000", "\"v1\"", "", kSaved, &kByEtag,
     K::start_over, kCheck},
    {"206 with a changed ETag", 206, L"Content-Length: 600\r\n", L"bytes 400-999/1000", "\"v2\"", "", kSaved, &kByEtag,
     K::start_over, kCheck},
    {"206 with a weak ETag where a strong one was saved", 206, L"", L"bytes 400-999/1000", "W/\"v1\"", "", kSaved,
     &kByEtag, K::start_over, kCheck},
    {"206 with another total than saved", 206, L"Content-Length: 700\r\n", L"bytes 400-1099/1100", "\"v1\"", "", kSaved,
     &kByEtag, K::start_over, kCheck},
    {"206 whose length is not what its range leaves", 206, L"Content-Length: 500\r\n", L"bytes 400-999/1000", "\"v1\"",
     "", kSaved, &kByEtag, K::start_over, kCheck},
    {"206 without Content-Range", 206, L"Content-Length: 600\r\n", L"", "\"v1\"", "", kSaved, &kByEtag, K::start_over,
     kCheck},
    {"206 with an unreadable Content-Range", 206, L"", L"bytes=400-999/1000", "\"v1\"", "", kSaved, &kByEtag,
     K::start_over, kCheck},
    {"206 with the slash before the dash", 206, L"", L"bytes 400/1000-999", "\"v1\"", "", kSaved, &kByEtag,
     K::start_over, kCheck},
    {"206 with a total past 63 bits", 206, L"", L"bytes 400-999/9223372036854775808", "\"v1\"", "", kSaved,
     &kByEtag, K::start_over, kCheck},
    {"206 with an unknown total and a length reaching past 63 bits", 206,
     L"Content-Length: 9223372036854775807\r\n", L"bytes 400-*/*", "\"v1\"", "", kSaved, &kByEtag, K::start_over,
     kCheck},
    {"206 by date with another date", 206, L"", L"bytes 400-999/1000", "", "Wed, 02 Dec 2026 10:00:00 GMT", kSaved,
     &kByDate, K::start_over, kCheck},
    {"206 by date with an unknown total", 206, L"", L"bytes 400-999/*", "", kDate, kSaved, &kByDate, K::start_over,
     kCheck},
    {"206 by date when no length was saved", 206, L"", L"bytes 400-999/1000", "", kDate, kSaved, &kByDateNoLength,
     K::start_over, kCheck},
    {"206 with two different lengths", 206, L"Content-Length: 600\r\nContent-Length: 601\r\n", L"bytes 400-999/1000",
     "\"v1\"", "", kSaved, &kByEtag, K::fail, kCheck},
    {"206 to a plain request", 206, L"Content-Length: 600\r\n", L"bytes 400-999/1000", "\"v1\"", "", 0, &kNothing,
     K::fail, kAddress},

    // Redirects: followed only to an address that may go into a request line.
    {"302 with a Location", 302, L"Location: /next?id=1\r\n", L"", "", "", 0, &kNothing, K::redirect, kNone},
    {"307 to a range request", 307, L"Location: http://127.0.0.1/f\r\n", L"", "\"v1\"", "", kSaved, &kByEtag,
     K::redirect, kNone},
    {"302 without a Location", 302, L"", L"", "", "", 0, &kNothing, K::fail, kAddress},
    {"302 whose Location holds a carriage return", 302, L"Location: /good?id=x\rX-Injected:%20yes\r\n", L"", "", "", 0,
     &kNothing, K::fail, kAddress},
    {"301 whose Location holds a line feed", 301, L"Location: /a\nX: 1\r\n", L"", "", "", kSaved, &kByEtag, K::fail,
     kAddress},
    {"303 whose Location holds a tab", 303, L"Location: /a\tb\r\n", L"", "", "", 0, &kNothing, K::fail, kAddress},
    {"308 whose Location holds a DEL", 308, L"Location: /a\x7F\r\n", L"", "", "", 0, &kNothing, K::fail, kAddress},
    {"302 whose Location holds a zero unit", 302, kZeroInLocation, L"", "", "", 0, &kNothing, K::fail, kAddress},

    // Everything else.
    {"416 to a range request: the saved part is past the file", 416, L"", L"bytes */300", "\"v1\"", "", kSaved,
     &kByEtag, K::start_over, kCheck},
    {"416 with the part's length, the whole length unknown: the part is the file", 416, L"", L"bytes */400", "", "",
     kSaved, &kByEtagNoLength, K::complete, kNone},
    {"416 with the part's length, which is the saved whole length", 416, L"", L"bytes */400", "", "", kSaved,
     &kWholeByEtag, K::complete, kNone},
    {"416 with the part's length where a longer file was saved", 416, L"", L"bytes */400", "", "", kSaved, &kByEtag,
     K::start_over, kCheck},
    {"416 with a shorter file than the part of unknown length", 416, L"", L"bytes */300", "", "", kSaved,
     &kByEtagNoLength, K::start_over, kCheck},
    {"416 with a longer file than the part of unknown length: nothing confirmed", 416, L"", L"bytes */500", "", "",
     kSaved, &kByEtagNoLength, K::fail, kCheck},
    {"416 without Content-Range to a part of unknown length: nothing confirmed", 416, L"", L"", "", "", kSaved,
     &kByEtagNoLength, K::fail, kCheck},
    {"416 with an unreadable Content-Range to a part of unknown length", 416, L"", L"bytes 0-1/400", "", "", kSaved,
     &kByEtagNoLength, K::fail, kCheck},
    {"200 without length to a part of unknown length: nothing confirmed", 200, L"", L"", "\"v1\"", "", kSaved,
     &kByEtagNoLength, K::fail, kCheck},
    {"200 with a length to a part of unknown length: the whole file again", 200, L"Content-Length: 1000\r\n", L"",
     "\"v1\"", "", kSaved, &kByEtagNoLength, K::whole, kNone, 0, 1000, true, "\"v1\""},
    {"416 to a plain request", 416, L"", L"", "", "", 0, &kNothing, K::fail, kAddress},
    // Asked again later; when it is the last answer the task fails with what it says.
    {"408 request time-out", 408, L"", L"", "", "", kSaved, &kByEtag, K::retry, kTimeout},
    {"429 too many requests: a server that serves no one", 429, L"", L"", "", "", 0, &kNothing, K::retry, kNoServer},
    {"500 server error", 500, L"", L"", "", "", 0, &kNothing, K::retry, kNoServer},
    {"503 with two different lengths: still asked again", 503, L"Content-Length: 1\r\nContent-Length: 2\r\n", L"", "",
     "", 0, &kNothing, K::retry, kNoServer},
    {"404 not found", 404, L"Content-Length: 10\r\n", L"", "", "", kSaved, &kByEtag, K::fail, kAddress},
    {"403 with two different lengths: the status decides", 403, L"Content-Length: 1\r\nContent-Length: 2\r\n", L"", "",
     "", 0, &kNothing, K::fail, kAddress},
    {"304 is no redirect", 304, L"", L"", "\"v1\"", "", kSaved, &kByEtag, K::fail, kAddress},
    {"204 no content", 204, L"", L"", "", "", 0, &kNothing, K::fail, kAddress},
};

// The value of the header line `name` among `lines`, empty when none.
std::wstring header_value(const std::wstring& lines, const std::wstring& name) {
    // Matches the name in exactly this case followed by ": " and takes the first occurrence only;
    // the value runs to the next CR LF, so a lone CR or LF before it stays inside the value, which
    // the injection rows rely on. With no CR LF after it, the count passed to substr is huge and
    // the rest of the text is taken.
    const std::wstring head = name + L": ";
    const size_t at = lines.find(head);
    if (at == std::wstring::npos) return std::wstring();
    const size_t start = at + head.size();
    return lines.substr(start, lines.find(L"\r\n", start) - start);
}

// Each row builds a fresh ServerAnswer, so nothing carries over from one row to the next.
TEST(ServerAnswer, EachAnswerIsDecided) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ServerAnswer answer;
        answer.status = row.status;
        // The header block is rebuilt as a whole response head: a status line with a placeholder
        // reason, the row's lines, and the empty line that ends it. Content-Length appears nowhere
        // else, so the rows with repeated, other-case or oversized lengths are decided from this
        // text.
        answer.raw_headers = L"HTTP/1.1 " + std::to_wstring(row.status) + L" X\r\n" + row.header_lines + L"\r\n";
        answer.content_range = row.content_range;
        answer.etag = row.etag;
        answer.last_modified = row.last_modified;
        // Location is taken from the same lines, so the redirect rows hand over the raw value with
        // its control characters.
        answer.location = header_value(row.header_lines, L"Location");
        // The decision depends on the answer, the offset asked from and what was kept about the
        // saved part.
        const AnswerDecision d = decide_answer(answer, row.offset, *row.saved);
        EXPECT_EQ(d.kind, row.kind);
        // Compared as integers so a mismatch prints both values as numbers.
        EXPECT_EQ(static_cast<int>(d.error), static_cast<int>(row.error));
        // Offset, total, end, lost and validator are checked only for decisions that write a body.
        if (row.kind != K::resume && row.kind != K::whole) continue;
        EXPECT_EQ(d.offset, row.at);
        EXPECT_EQ(d.total, row.total);
        // A row's end of -1 means the body runs to the total, e.g. 1000 for "206 continuing the
        // same strong ETag".
        EXPECT_EQ(d.end, row.end >= 0 ? row.end : row.total);
        EXPECT_EQ(d.saved_part_lost, row.lost);
        EXPECT_EQ(d.validator, row.kind == K::whole ? row.validator : "");
    }
}

// After each attempt that ended short of the whole file: ask at once, after a pause, or
// give up. Each row is one run's attempts in order.
using Next = AttemptCount::Next;
// By the rows, a piece counts as progress only when it passes the longest length reached before it
// by at least kStep, 65536 bytes.
constexpr int64_t KiB = 1024;
constexpr int64_t kStep = 64 * KiB;

// One attempt's outcome as fed to AttemptCount::after, and the decision expected back.
struct Attempt {
    int64_t reached;   // the file's length after it, -1: no file
    bool ask_on;       // a piece ended where it said, or a body whose end is to be confirmed
    bool thrown_away;  // the saved part was thrown away in it
    Next next;
    uint32_t pause = 0;  // ask_after_pause: the pause
};
// Readable names for the two flags in the rows: kPiece and kCut fill ask_on, kThrown and kKept
// fill thrown_away.
const bool kPiece = true, kCut = false, kThrown = true, kKept = false;

// One run: the longest part it starts from, the first pause in milliseconds, and its attempts in
// order.
struct AttemptRow {
    const char* name;
    int64_t longest;  // the part the run starts from
    uint32_t first_pause;
    std::vector<Attempt> attempts;
};

// Traced from the rows: a piece that passes the longest length by at least 64 KiB asks again at
// once; an attempt cut after such progress waits the first pause again; any attempt short of it
// doubles the pause, which the 2000 ms row shows held at 8000 ms, and the sixth such attempt gives
// up. Progress is measured from the longest length before each attempt, so 32 KiB pieces never add
// up to a step. Throwing the saved part away restarts both the longest length and the count.
const AttemptRow kAttemptRows[] = {
    {"pieces of 64 KiB ask for the rest at once", 0, 250,
     {{kStep, kPiece, kKept, Next::ask_now}, {2 * kStep, kPiece, kKept, Next::ask_now},
      {3 * kStep, kPiece, kKept, Next::ask_now}}},
    {"one-byte pieces wait, the pause doubling, and the sixth gives up", 300 * KiB, 250,
     {{300 * KiB + 1, kPiece, kKept, Next::ask_after_pause, 250},
      {300 * KiB + 2, kPiece, kKept, Next::ask_after_pause, 500},
      {300 * KiB + 3, kPiece, kKept, Next::ask_after_pause, 1000},
      {300 * KiB + 4, kPiece, kKept, Next::ask_after_pause, 2000},
      {300 * KiB + 5, kPiece, kKept, Next::ask_after_pause, 4000},
      {300 * KiB + 6, kPiece, kKept, Next::give_up}}},
    {"pieces one byte short of 64 KiB move nothing on", 0, 250,
     {{kStep - 1, kPiece, kKept, Next::ask_after_pause, 250},
      {2 * (kStep - 1), kPiece, kKept, Next::ask_after_pause, 500},
      {3 * (kStep - 1), kPiece, kKept, Next::ask_after_pause, 1000},
      {4 * (kStep - 1), kPiece, kKept, Next::ask_after_pause, 2000},
      {5 * (kStep - 1), kPiece, kKept, Next::ask_after_pause, 4000},
      {6 * (kStep - 1), kPiece, kKept, Next::give_up}}},
    {"pieces of half the step do not add up to one", 0, 250,
     {{kStep / 2, kPiece, kKept, Next::ask_after_pause, 250},
      {kStep, kPiece, kKept, Next::ask_after_pause, 500},
      {kStep * 3 / 2, kPiece, kKept, Next::ask_after_pause, 1000}}},
    {"a body cut after 64 KiB moves it on and waits the first pause", 0, 250,
     {{kStep, kCut, kKept, Next::ask_after_pause, 250},
      {kStep, kCut, kKept, Next::ask_after_pause, 500},
      {kStep, kCut, kKept, Next::ask_after_pause, 1000},
      {3 * kStep, kCut, kKept, Next::ask_after_pause, 250},
      {4 * kStep, kPiece, kKept, Next::ask_now}}},
    {"attempts that bring nothing: five pauses up to 8 s, then give up", 0, 2000,
     {{-1, kCut, kKept, Next::ask_after_pause, 2000},
      {-1, kCut, kKept, Next::ask_after_pause, 4000},
      {-1, kCut, kKept, Next::ask_after_pause, 8000},
      {0, kCut, kKept, Next::ask_after_pause, 8000},
      {0, kCut, kKept, Next::ask_after_pause, 8000},
      {0, kCut, kKept, Next::give_up}}},
    {"a resumed part is passed by 64 KiB, not by a byte", 500 * KiB, 250,
     {{500 * KiB + 10, kPiece, kKept, Next::ask_after_pause, 250},
      {564 * KiB + 10, kPiece, kKept, Next::ask_now}}},
    {"after the part is thrown away the new file counts from nothing", 0, 250,
     {{500 * KiB, kCut, kKept, Next::ask_after_pause, 250},
      {100 * KiB, kCut, kThrown, Next::ask_after_pause, 250},
      {200 * KiB, kPiece, kKept, Next::ask_now},
      {300 * KiB, kPiece, kKept, Next::ask_now},
      {400 * KiB, kPiece, kKept, Next::ask_now},
      {500 * KiB, kPiece, kKept, Next::ask_now}}},
    {"a part thrown away starts the count of failures afresh", 500 * KiB, 250,
     {{500 * KiB, kCut, kKept, Next::ask_after_pause, 250},
      {500 * KiB, kCut, kKept, Next::ask_after_pause, 500},
      {500 * KiB, kCut, kKept, Next::ask_after_pause, 1000},
      {-1, kCut, kThrown, Next::ask_after_pause, 250},
      {-1, kCut, kKept, Next::ask_after_pause, 500},
      {-1, kCut, kKept, Next::ask_after_pause, 1000},
      {-1, kCut, kKept, Next::ask_after_pause, 2000},
      {-1, kCut, kKept, Next::ask_after_pause, 4000},
      {-1, kCut, kKept, Next::give_up}}},
};

TEST(AttemptCount, EachRunsAttemptsAreCounted) {
    for (const AttemptRow& row : kAttemptRows) {
        SCOPED_TRACE(row.name);
        // One counter per row, so its longest length, pause and failure count carry from each
        // attempt to the next.
        AttemptCount count(row.longest, row.first_pause);
        int n = 0;
        for (const Attempt& a : row.attempts) {
            SCOPED_TRACE("attempt " + std::to_string(++n));
            // Reports the length reached, whether the attempt ended on a piece or a body still to
            // be confirmed, and whether the saved part was dropped.
            const Next next = count.after(a.reached, a.ask_on, a.thrown_away);
            EXPECT_EQ(next, a.next);
            // The pause is read only when both the decision and the row say to pause; a wrong kind
            // has already failed the check above.
            if (next == Next::ask_after_pause && a.next == Next::ask_after_pause) EXPECT_EQ(count.pause_ms(), a.pause);
        }
    }
}

}  // namespace
