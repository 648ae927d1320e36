// What the server told about the file being fetched, kept in "<file>.qdl.info" beside
// the temporary file, so that a later attempt can ask for the rest of the same file,
// and how much of the temporary file is known to be on the disk.
#pragma once

#include <cstdint>
#include <string>

struct ResumeInfo {
    std::string url;
    std::string validator;  // a strong ETag, or else the Last-Modified date
    int64_t length = -1;    // the whole file's length, -1 when the server gave none
    // The length of the temporary file known to be on the disk: written and flushed.
    // Past it the file may hold zeros after a power cut, however long it reads. -1 when
    // not recorded.
    int64_t on_disk = -1;
};

// False when the file is missing or names no address or validator.
bool read_resume_info(const std::wstring& path, ResumeInfo* info);
// Writes the file and flushes it to the disk.
bool write_resume_info(const std::wstring& path, const ResumeInfo& info);
