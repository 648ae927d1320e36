// The deployment record: its stored form, the judgement of a recorded file, and its
// file and lock.
#include "deploy/deployment_record.h"

#include <windows.h>

#include "base/file_output.h"
#include "base/system_probes.h"
#include "base/text_helpers.h"
#include "base/wide_path.h"

namespace {

// decode_deployment_record compares the first line plus CR LF with this whole string, so a
// different header or number after the name makes every stored record unreadable.
const char kHeader[] = "QELMO-UNDO 1\r\n";
const char kEnd[] = "end ";

// Always gives 16 lowercase digits, padded with zeros (255 gives "00000000000000ff"). parse_number
// reads base 16 only in lowercase, so encoded hashes decode back to the same value.
std::string hex16(uint64_t v) {
    static const char digits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4) out[i] = digits[v & 15];
    return out;
}

// The unknown kind, and any kind the switch does not list, is written as "unknown". decode_timeout
// turns that back into a default BootManagerTimeout.
std::string timeout_text(const BootManagerTimeout& t) {
    switch (t.kind) {
        case BootManagerTimeout::Kind::seconds: return std::to_string(t.seconds);
        case BootManagerTimeout::Kind::none: return "none";
        case BootManagerTimeout::Kind::unknown: break;
    }
    return "unknown";
}

// Reads the stored form from the front: lines ended by CR LF, numbers, raw bytes.
class Reader {
public:
    explicit Reader(const std::string& text) : text_(text) {}
    // A last line without CR LF is never returned, and the position does not move. So a record cut
    // off inside a line fails instead of yielding a partial line.
    bool line(std::string* out) {
        const size_t end = text_.find("\r\n", at_);
        if (end == std::string::npos) return false;
        *out = text_.substr(at_, end - at_);
        at_ = end + 2;
        return true;
    }
    // A line "<key> <rest>": *rest gets what follows the blank.
    bool keyed(const char* key, std::string* rest) {
        std::string l;
        const std::string prefix = std::string(key) + " ";
        if (!line(&l) || l.compare(0, prefix.size(), prefix) != 0) return false;
        *rest = l.substr(prefix.size());
        return true;
    }
    // Takes exactly n bytes by count, because a file's bytes may hold CR LF themselves. The CR LF
    // must then follow directly, or the read fails and the position stays where it was.
    bool bytes(size_t n, std::string* out) {
        if (text_.size() - at_ < n + 2 || text_.compare(at_ + n, 2, "\r\n") != 0) return false;
        *out = text_.substr(at_, n);
        at_ += n + 2;
        return true;
    }
    size_t at() const { return at_; }

private:
    // A reference, not a copy: the text must outlive the Reader. decode_deployment_record keeps
    // `stored` alive for the whole read.
    const std::string& text_;
    size_t at_ = 0;
};

// Decimal (base 10) or hexadecimal (base 16) digits only, the whole text.
bool parse_number(const std::string& text, int base, uint64_t* out) {
    // The length caps keep the value from overflowing 64 bits: 19 decimal digits stay below 2^64,
    // and 16 hex digits are exactly 64 bits. Signs, blanks and uppercase hex are refused.
    if (text.empty() || text.size() > (base == 10 ? 19u : 16u)) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (d < 0) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *out = v;
    return true;
}

// Splits on single blanks; empty pieces make the split fail.
bool split_numbers(const std::string& text, int base, std::vector<uint64_t>* out) {
    // "1 2" gives {1, 2}. "1  2", a leading or trailing blank, or empty text each yield an empty
    // piece, which parse_number refuses.
    out->clear();
    size_t start = 0;
    for (;;) {
        const size_t blank = text.find(' ', start);
        uint64_t v = 0;
        if (!parse_number(text.substr(start, blank == std::string::npos ? std::string::npos : blank - start), base,
                          &v)) {
            return false;
        }
        out->push_back(v);
        if (blank == std::string::npos) return true;
        start = blank + 1;
    }
}

bool decode_flag(const std::string& text, bool* out) {
    if (text != "0" && text != "1") return false;
    *out = text == "1";
    return true;
}

bool decode_timeout(const std::string& text, BootManagerTimeout* out) {
    *out = BootManagerTimeout();
    if (text == "unknown") return true;
    if (text == "none") {
        out->kind = BootManagerTimeout::Kind::none;
        return true;
    }
    out->kind = BootManagerTimeout::Kind::seconds;
    return parse_number(text, 10, &out->seconds);
}

// One "file" block, after its "file" line.
bool decode_file(Reader& r, const std::string& path, RecordedFile* f) {
    std::string rest, count;
    std::vector<uint64_t> n, hashes;
    // The "before" line must hold exactly four decimal numbers: existed, is_folder, attributes and
    // the count of the bytes that follow on their own line.
    if (path.empty() || !r.keyed("before", &rest) || !split_numbers(rest, 10, &n) || n.size() != 4) return false;
    // Both flags must be 0 or 1, and the attributes must fit in 32 bits before the narrowing cast
    // below.
    if (n[0] > 1 || n[1] > 1 || n[2] > 0xFFFFFFFFu) return false;
    f->before.path = path;
    f->before.existed = n[0] == 1;
    f->before.is_folder = n[1] == 1;
    f->before.attributes = static_cast<uint32_t>(n[2]);
    if (!r.bytes(static_cast<size_t>(n[3]), &f->before.bytes) || !r.keyed("written", &rest)) return false;
    // Only the piece before the first blank is the count of written hashes.
    if (!split_numbers(rest.substr(0, rest.find(' ')), 10, &n) || n.size() != 1) return false;
    // A count of 0 must stand alone: "written 0" passes, "written 0 <hash>" fails.
    if (n[0] == 0) return rest == "0";
    // The hashes after the count are hex, and their number must equal the count. For example,
    // "written 2 <h1> <h2>" passes, while "written 2 <h1>" fails.
    if (rest.find(' ') == std::string::npos || !split_numbers(rest.substr(rest.find(' ') + 1), 16, &hashes)) {
        return false;
    }
    f->written = hashes;
    return hashes.size() == n[0];
}

}  // namespace

RecordedFile* DeploymentRecord::find(const std::string& path) {
    // Only ASCII letters are folded, both in the wanted path and in each recorded path. The first
    // match in recording order is returned.
    const std::string wanted = lower_ascii(path);
    for (RecordedFile& f : files) {
        if (lower_ascii(f.before.path) == wanted) return &f;
    }
    return nullptr;
}

uint64_t content_hash(const std::string& bytes) {
    uint64_t h = 14695981039346656037ull;
    // Starts from the FNV offset basis and XORs in each byte before multiplying by the 64-bit FNV
    // prime. Empty bytes hash to the basis itself.
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// The line order here must match decode_deployment_record step for step: header, entry, timeout,
// timeout-touched, one block per file, then the end line.
std::string encode_deployment_record(const DeploymentRecord& r) {
    std::string out = kHeader;
    out += std::string("entry ") + (r.entry_touched ? "1" : "0") + "\r\n";
    out += "timeout " + timeout_text(r.timeout_before) + "\r\n";
    out += std::string("timeout-touched ") + (r.timeout_touched ? "1" : "0") + "\r\n";
    for (const RecordedFile& f : r.files) {
        const FileSnapshot& b = f.before;
        out += "file " + b.path + "\r\n";
        out += "before " + std::to_string(b.existed ? 1 : 0) + " " + std::to_string(b.is_folder ? 1 : 0) + " " +
               std::to_string(b.attributes) + " " + std::to_string(b.bytes.size()) + "\r\n";
        // The raw bytes go out as they are; only the count on the "before" line marks where they
        // end.
        out += b.bytes + "\r\n";
        out += "written " + std::to_string(f.written.size());
        for (uint64_t h : f.written) out += " " + hex16(h);
        out += "\r\n";
    }
    // The hash covers every byte before the end line and not the end line itself. The decoder
    // rebuilds that same span from where the end line starts.
    out += kEnd + hex16(content_hash(out)) + "\r\n";
    return out;
}

bool decode_deployment_record(const std::string& stored, DeploymentRecord* out) {
    *out = DeploymentRecord();
    DeploymentRecord r;
    Reader reader(stored);
    std::string line, rest;
    if (!reader.line(&line) || line + "\r\n" != kHeader) return false;
    if (!reader.keyed("entry", &rest) || !decode_flag(rest, &r.entry_touched)) return false;
    if (!reader.keyed("timeout", &rest) || !decode_timeout(rest, &r.timeout_before)) return false;
    if (!reader.keyed("timeout-touched", &rest) || !decode_flag(rest, &r.timeout_touched)) return false;
    // After the three fixed lines, each line is either a "file <path>" block or the end line;
    // anything else fails the decode.
    for (;;) {
        // Taken before the line is read, so the hash check below covers exactly the bytes before
        // the end line.
        const size_t line_start = reader.at();
        if (!reader.line(&line)) return false;
        if (line.compare(0, 5, "file ") == 0) {
            RecordedFile f;
            if (!decode_file(reader, line.substr(5), &f)) return false;
            r.files.push_back(std::move(f));
            continue;
        }
        uint64_t hash = 0;
        if (line.compare(0, 4, kEnd) != 0 || !parse_number(line.substr(4), 16, &hash)) return false;
        // The record must equal its hash, and nothing may follow the end line, so a torn, altered
        // or extended file is refused.
        if (hash != content_hash(stored.substr(0, line_start)) || reader.at() != stored.size()) return false;
        *out = std::move(r);
        return true;
    }
}

RecordedFileNow judge_recorded_file(const RecordedFile& recorded, const FileSnapshot& now, bool marked_ours) {
    const FileSnapshot& before = recorded.before;
    // A folder is as before only when it was and still is a folder. A folder turned file, or a
    // file turned folder, is changed, and the written hashes are not consulted.
    if (before.is_folder || now.is_folder) {
        return before.is_folder && now.is_folder ? RecordedFileNow::as_before : RecordedFileNow::changed;
    }
    // Attributes are not compared. Absent before and absent now is as_before, as are equal bytes
    // on both sides.
    if (before.existed == now.existed && (!now.existed || now.bytes == before.bytes)) return RecordedFileNow::as_before;
    // marked_ours counts only once the file differs from before. It covers a file that is now gone
    // as well.
    if (marked_ours) return RecordedFileNow::as_written;
    if (!now.existed) return RecordedFileNow::changed;
    const uint64_t h = content_hash(now.bytes);
    // A present file that differs from before is as_written only when its hash matches one that a
    // deployment recorded.
    for (uint64_t w : recorded.written) {
        if (w == h) return RecordedFileNow::as_written;
    }
    return RecordedFileNow::changed;
}

std::vector<size_t> take_back_order(const std::vector<RecordedFile>& files, const std::string& root) {
    std::vector<size_t> order;
    // files.size() means "not seen". Each variable keeps the position in `order` of its name's
    // last recorded entry, which the backward walk meets first.
    size_t bak = files.size(), ini = files.size();  // their places in `order`
    for (size_t i = files.size(); i-- > 0;) {
        const std::string path = lower_ascii(files[i].before.path);
        if (path == lower_ascii(root + "boot.bak") && bak == files.size()) bak = order.size();
        if (path == lower_ascii(root + "boot.ini") && ini == files.size()) ini = order.size();
        order.push_back(i);
    }
    // Moves boot.bak to just after boot.ini. The erase shifts boot.ini down by one, so inserting
    // at ini lands after it. Files [boot.ini, x, boot.bak] give order [2, 1, 0] with bak 0 and ini
    // 2; this becomes [1, 0, 2].
    if (bak < ini && ini < files.size()) {
        const size_t moved = order[bak];
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(bak));
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(ini), moved);
    }
    return order;
}

std::string original_copy_name(const std::string& path, int n) {
    // n of 0 or less gives the plain ".original" name.
    return path + ".original" + (n > 0 ? "." + std::to_string(n) : std::string());
}

std::string deployment_record_path() { return get_system_drive_root() + "qelmo-undo.dat"; }

RecordOnDisk read_deployment_record(DeploymentRecord* out) {
    *out = DeploymentRecord();
    const std::string path = deployment_record_path();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Any failure to read the attributes, not only a missing file, is taken as no record.
    if (attributes == INVALID_FILE_ATTRIBUTES) return RecordOnDisk::none;
    // Something other than a file there (a folder, which any signed-in user may make
    // in the system drive's root, or a link) is no record: it goes out of the way.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
        move_aside(widen(path), path + ".moved-");
        return RecordOnDisk::none;
    }
    std::string stored;
    // A file that cannot be read and one that fails to decode both count as unreadable, not as
    // none.
    if (!read_whole_file(path, &stored) || !decode_deployment_record(stored, out)) return RecordOnDisk::unreadable;
    return RecordOnDisk::read;
}

bool write_deployment_record(const DeploymentRecord& record) {
    const std::string stored = encode_deployment_record(record);
    return commit_whole_file(deployment_record_path(), stored.data(), stored.size());
}

bool remove_deployment_record() {
    const std::string path = deployment_record_path();
    remove_scratch_file(path);
    // Succeeds when the delete works, or when nothing is left at the path afterwards, so a record
    // that is already gone also counts as removed.
    return DeleteFileA(path.c_str()) || GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

namespace {

// One lock for every copy in every session of the machine; where the global name is
// refused, the session's.
HANDLE record_lock() {
    // Created once per process, on the first call, and kept open for the life of the process.
    // Creating it takes no ownership (FALSE); claim_deployment_record takes it separately.
    static const HANDLE lock = [] {
        HANDLE h = CreateMutexA(nullptr, FALSE, "Global\\QelmoDeploymentRecord");
        return h ? h : CreateMutexA(nullptr, FALSE, "QelmoDeploymentRecord");
    }();
    return lock;
}

// The lock belongs to the thread that took it (the program's UI thread).
thread_local bool t_holds_lock = false;

}  // namespace

bool claim_deployment_record() {
    if (t_holds_lock) return true;
    const HANDLE lock = record_lock();
    // Without a lock the record on disk still keeps the user's files: go on.
    if (!lock) return true;
    // A zero time-out never waits. WAIT_TIMEOUT (another holder) and WAIT_FAILED both return
    // false.
    const DWORD r = WaitForSingleObject(lock, 0);
    // WAIT_ABANDONED: the copy that held it ended without letting it go (killed).
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) return false;
    t_holds_lock = true;
    return true;
}

void release_deployment_record() {
    // Only the thread that claimed it releases it. A claim that went on without a lock never set
    // the flag, so its release does nothing.
    if (!t_holds_lock) return;
    ReleaseMutex(record_lock());
    t_holds_lock = false;
}
