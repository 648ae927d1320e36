// The decision on each answer of the server, and the header values it reads.
#include "engine/xldl/server_answer.h"

#include "base/text_helpers.h"
#include "engine/xldl/wide_text.h"

namespace {

template <typename Text>
bool parse_length_of(const Text& s, uint64_t* out) {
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

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One "Name: value" line: adds its value to `length` when the name is Content-Length.
void read_length_line(const std::wstring& line, ContentLength* length) {
    const size_t colon = line.find(L':');
    if (colon == std::wstring::npos) return;
    size_t name_end = colon;
    while (name_end > 0 && is_blank(line[name_end - 1])) --name_end;
    if (lower_head(line.substr(0, name_end), name_end) != L"content-length") return;
    size_t b = colon + 1, e = line.size();
    while (b < e && is_blank(line[b])) ++b;
    while (e > b && is_blank(line[e - 1])) --e;
    uint64_t v = 0;
    if (!parse_length(line.substr(b, e - b), &v) || (length->present && v != length->value)) length->bad = true;
    length->value = v;
    length->present = true;
}

AnswerDecision decided(AnswerDecision::Kind kind, TaskError error) {
    AnswerDecision d;
    d.kind = kind;
    d.error = error;
    return d;
}

// Whether a partial answer continues the very file whose start is saved: the same
// strong ETag, or for a file known by its date, the same Last-Modified and the same
// whole length. Anything less could splice two versions of a file.
bool same_file(const ResumeInfo& saved, const ServerAnswer& answer, int64_t whole) {
    if (saved.length >= 0 && whole >= 0 && whole != saved.length) return false;
    if (saved.validator.empty()) return false;
    if (saved.validator.front() == '"') return answer.etag == saved.validator;
    return saved.length >= 0 && whole == saved.length && answer.last_modified == saved.validator;
}

// A 206 to the range request: a piece of the saved file from where the saved part ends,
// as long as its range says (a server may send less than was asked for). The whole
// length is the one it names, else the one known before ("/*" names none); the piece
// never says that the file ends with it. A piece that contradicts itself or what is
// known (another first byte, an end past the whole length, a body length that is not
// its range's) is not of that file: it starts over.
AnswerDecision rest_of_saved(const ServerAnswer& answer, const ContentLength& length, int64_t offset,
                             const ResumeInfo& saved) {
    uint64_t first = 0, last = 0;
    int64_t whole = -1;
    // A file cannot reach past 63 bits.
    if (!parse_content_range(answer.content_range, &first, &last, &whole) || first != static_cast<uint64_t>(offset) ||
        last < first || last >= static_cast<uint64_t>(INT64_MAX) || !same_file(saved, answer, whole))
        return decided(AnswerDecision::start_over, TaskError::file_check_failed);
    const int64_t known = whole >= 0 ? whole : saved.length;
    const int64_t end = static_cast<int64_t>(last) + 1;
    if ((known >= 0 && end > known) || (length.present && length.value != last - first + 1))
        return decided(AnswerDecision::start_over, TaskError::file_check_failed);
    AnswerDecision d = decided(AnswerDecision::resume, TaskError::unspecified);
    d.offset = offset;
    d.total = known;
    d.end = end;
    return d;
}

// A 416 to the range request: the saved part reaches the end of the server's file.
// It is the whole file when the server names the part's length as the file's and
// nothing saved says otherwise; a part whose end was never known is kept unless the
// server names a shorter file.
AnswerDecision past_the_end(const ServerAnswer& answer, int64_t offset, const ResumeInfo& saved) {
    int64_t whole = -1;
    const bool named = parse_unsatisfied_range(answer.content_range, &whole);
    if (named && whole == offset && (saved.length < 0 || saved.length == offset)) {
        AnswerDecision d = decided(AnswerDecision::complete, TaskError::unspecified);
        d.offset = d.total = offset;
        return d;
    }
    if (saved.length < 0 && !(named && whole < offset))
        return decided(AnswerDecision::fail, TaskError::file_check_failed);
    return decided(AnswerDecision::start_over, TaskError::file_check_failed);
}

// A 200: the whole file, from its first byte, whatever was asked; but an answer
// without a length cannot tell whether a part whose end was never known is whole.
AnswerDecision whole_file(const ServerAnswer& answer, const ContentLength& length, int64_t offset,
                          const ResumeInfo& saved) {
    if (offset > 0 && saved.length < 0 && !length.present)
        return decided(AnswerDecision::fail, TaskError::file_check_failed);
    AnswerDecision d = decided(AnswerDecision::whole, TaskError::unspecified);
    d.saved_part_lost = offset > 0;
    d.total = d.end = length.present ? static_cast<int64_t>(length.value) : -1;
    if (!answer.etag.empty() && answer.etag.compare(0, 2, "W/") != 0) d.validator = answer.etag;
    else d.validator = answer.last_modified;
    return d;
}

}  // namespace

bool parse_length(const std::string& s, uint64_t* out) { return parse_length_of(s, out); }
bool parse_length(const std::wstring& s, uint64_t* out) { return parse_length_of(s, out); }

bool parse_unsatisfied_range(const std::wstring& s, int64_t* total) {
    uint64_t t = 0;
    if (s.compare(0, 8, L"bytes */") != 0 || !parse_length(s.substr(8), &t)) return false;
    *total = static_cast<int64_t>(t);
    return true;
}

bool parse_content_range(const std::wstring& s, uint64_t* first, uint64_t* last, int64_t* total) {
    if (s.compare(0, 6, L"bytes ") != 0) return false;
    const size_t dash = s.find(L'-', 6), slash = s.find(L'/', 6);
    if (dash == std::wstring::npos || slash == std::wstring::npos || dash > slash) return false;
    if (!parse_length(s.substr(6, dash - 6), first) || !parse_length(s.substr(dash + 1, slash - dash - 1), last))
        return false;
    uint64_t t = 0;
    const std::wstring whole = s.substr(slash + 1);
    if (whole == L"*") *total = -1;
    else if (parse_length(whole, &t)) *total = static_cast<int64_t>(t);
    else return false;
    return true;
}

ContentLength content_length_in(const std::wstring& raw) {
    ContentLength length;
    size_t pos = raw.find(L"\r\n");  // past the status line
    while (pos != std::wstring::npos && pos + 2 < raw.size()) {
        const size_t start = pos + 2;
        pos = raw.find(L"\r\n", start);
        read_length_line(raw.substr(start, pos == std::wstring::npos ? std::wstring::npos : pos - start), &length);
    }
    return length;
}

bool is_redirect_status(uint32_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

AnswerDecision decide_answer(const ServerAnswer& answer, int64_t offset, const ResumeInfo& saved) {
    const uint32_t status = answer.status;
    // A Location holding a control character would go out raw in the next request line.
    if (is_redirect_status(status))
        return answer.location.empty() || holds_control_character(answer.location)
                   ? decided(AnswerDecision::fail, TaskError::invalid_address)
                   : decided(AnswerDecision::redirect, TaskError::unspecified);
    const ContentLength length = content_length_in(answer.raw_headers);
    // No one can tell where such a body ends.
    if ((status == 200 || status == 206) && length.bad)
        return decided(AnswerDecision::fail, TaskError::file_check_failed);
    if (status == 206 && offset > 0) return rest_of_saved(answer, length, offset, saved);
    if (status == 200) return whole_file(answer, length, offset, saved);
    if (status == 416 && offset > 0) return past_the_end(answer, offset, saved);
    // Asked again later; the last of them names why the task failed.
    if (status == 408) return decided(AnswerDecision::retry, TaskError::task_timeout);
    if (status == 429 || status >= 500) return decided(AnswerDecision::retry, TaskError::no_server_ip);
    return decided(AnswerDecision::fail, TaskError::invalid_address);
}

AttemptCount::AttemptCount(int64_t longest, uint32_t first_pause_ms)
    : first_pause_(first_pause_ms), longest_(longest), next_pause_(first_pause_ms) {}

AttemptCount::Next AttemptCount::after(int64_t reached, bool ask_on, bool thrown_away) {
    if (thrown_away) {
        longest_ = 0;
        failures_ = 0;
        next_pause_ = first_pause_;
    }
    const bool moved_on = reached - longest_ >= kSmallestStep;
    if (reached > longest_) longest_ = reached;
    if (moved_on) {
        failures_ = 0;
        next_pause_ = first_pause_;
        if (ask_on) return ask_now;
    }
    if (++failures_ > kMaxFailures) return give_up;
    pause_ = next_pause_;
    next_pause_ = next_pause_ * 2 > kLongestPause ? kLongestPause : next_pause_ * 2;
    return ask_after_pause;
}
