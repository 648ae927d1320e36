// The resume file beside a task's temporary file: "url=", "validator=", "length=" and
// "on_disk=" lines.
#include "engine/xldl/resume_info.h"

#include <windows.h>

#include "base/handles.h"
#include "engine/xldl/server_answer.h"

namespace {

void read_length(const std::string& text, int64_t* out) {
    uint64_t v = 0;
    // A value that parse_length rejects leaves *out as it was, -1 unless an earlier line set it.
    if (parse_length(text, &v)) *out = static_cast<int64_t>(v);
}

}  // namespace

bool read_resume_info(const std::wstring& path, ResumeInfo* info) {
    Handle f(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!f) return false;
    char buf[8192];
    DWORD n = 0;
    // One read of at most 8191 bytes, and anything past that is ignored.
    if (!ReadFile(f.get(), buf, sizeof buf - 1, &n, nullptr)) return false;
    std::string text(buf, n);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find('\n', pos);
        if (e == std::string::npos) e = text.size();
        const std::string line = text.substr(pos, e - pos);
        pos = e + 1;
        // rfind(prefix, 0) == 0 is a starts-with test. Unknown lines are skipped, and a repeated
        // key keeps its last value.
        if (line.rfind("url=", 0) == 0) info->url = line.substr(4);
        else if (line.rfind("validator=", 0) == 0) info->validator = line.substr(10);
        else if (line.rfind("length=", 0) == 0) read_length(line.substr(7), &info->length);
        else if (line.rfind("on_disk=", 0) == 0) read_length(line.substr(8), &info->on_disk);
    }
    // Both lengths are optional, but resuming needs the address and the validator.
    return !info->url.empty() && !info->validator.empty();
}

bool write_resume_info(const std::wstring& path, const ResumeInfo& info) {
    // CREATE_ALWAYS empties any earlier file. Share mode 0 keeps others from opening it while it
    // is being written.
    Handle f(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) return false;
    std::string text = "url=" + info.url + "\nvalidator=" + info.validator + "\n";
    // A negative length is left out, so reading the file back leaves that field at -1.
    if (info.length >= 0) text += "length=" + std::to_string(info.length) + "\n";
    if (info.on_disk >= 0) text += "on_disk=" + std::to_string(info.on_disk) + "\n";
    DWORD done = 0;
    // The flush puts the record on the disk before the caller goes on, and a short write counts as
    // a failure.
    return WriteFile(f.get(), text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size() &&
           FlushFileBuffers(f.get());
}
