// The carrier of an HTTP request: in-memory file and the worker's WinInet handles.
#include "http/http_carrier.h"

#include <new>

#include "base/handles.h"
#include "http/wininet_calls.h"

namespace {

// Counts carriers constructed and not yet destroyed: the constructor raises it and the destructor
// lowers it.
volatile LONG g_alive = 0;

// Four bytes, least significant first: 7 becomes 07 00 00 00, and 0x0102 becomes 02 01 00 00.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Reverses le32, folding from the last byte down; it reads s[0] to s[3], so s must hold four
// bytes, as every successful four-byte read gives it.
uint32_t from_le32(const std::string& s) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[i]);
    return v;
}

}  // namespace

void MemoryFile::write(const std::string& bytes) {
    // A write past the end grows the data first: at position 2 in 3 bytes, 4 bytes more make 6
    // bytes, the last one overwritten.
    if (position_ + bytes.size() > data_.size()) data_.resize(position_ + bytes.size());
    data_.replace(position_, bytes.size(), bytes);
    position_ += bytes.size();
}

bool MemoryFile::read(size_t n, std::string* out) {
    // The position never passes the size (writes grow data to it, truncate cuts at it), so this
    // subtraction never wraps.
    if (n > data_.size() - position_) return false;
    out->assign(data_, position_, n);
    position_ += n;
    return true;
}

HttpCarrier::HttpCarrier() {
    InitializeCriticalSection(&lock_);
    InterlockedIncrement(&g_alive);
}

HttpCarrier::~HttpCarrier() {
    // Request, then connection, then internet handle: the latest opened is closed first.
    for (int i = request_handle; i >= internet_handle; --i)
        if (handles_[i]) net::InternetCloseHandle(handles_[i]);
    DeleteCriticalSection(&lock_);
    InterlockedDecrement(&g_alive);
}

HttpCarrier* HttpCarrier::create() { return new (std::nothrow) HttpCarrier(); }

void HttpCarrier::add_ref() { InterlockedIncrement(&refs_); }

void HttpCarrier::release() {
    if (InterlockedDecrement(&refs_) == 0) delete this;
}

// Exchanging 0 for 0 reads the count atomically and leaves it unchanged.
int32_t HttpCarrier::alive() { return InterlockedCompareExchange(&g_alive, 0, 0); }

bool HttpCarrier::write_slots(const std::vector<std::string>& slots) {
    ScopedLock lock(lock_);
    bool ok = true;
    try {
        file_.seek_to_start();
        // The count first, then each slot as length and bytes: {"ab"} becomes 01 00 00 00 02 00 00
        // 00 'a' 'b'.
        file_.write(le32(static_cast<uint32_t>(slots.size())));
        for (const std::string& s : slots) {
            file_.write(le32(static_cast<uint32_t>(s.size())));
            file_.write(s);
        }
        // A shorter rewrite leaves nothing of the longer one behind.
        file_.truncate();
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    return ok;
}

bool HttpCarrier::read_slots(std::vector<std::string>* slots) {
    ScopedLock lock(lock_);
    bool ok = false;
    try {
        std::vector<std::string> got;
        std::string word;
        file_.seek_to_start();
        // A count other than seven reads as a failure.
        if (file_.read(4, &word) && from_le32(word) == kExchangeSlots) {
            ok = true;
            for (size_t i = 0; ok && i < kExchangeSlots; ++i) {
                std::string bytes;
                // A length beyond the bytes left fails the read; the slot is still pushed, but got
                // is dropped unless every read succeeded.
                ok = file_.read(4, &word) && file_.read(from_le32(word), &bytes);
                got.push_back(std::move(bytes));
            }
            // Nothing may follow the seventh slot.
            ok = ok && !file_.read(1, &word);
        }
        // The caller's vector changes only on success.
        if (ok) slots->swap(got);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    return ok;
}

bool HttpCarrier::hold(HandleSlot slot, HINTERNET h) {
    bool given_up;
    {
        ScopedLock lock(lock_);
        given_up = abandoned_;
        if (!given_up) handles_[slot] = h;
    }
    // Closed after the lock is released, so no other carrier call waits on WinInet.
    if (given_up && h) net::InternetCloseHandle(h);
    return !given_up;
}

void HttpCarrier::close(HandleSlot slot) {
    HINTERNET h;
    {
        ScopedLock lock(lock_);
        h = handles_[slot];
        // Emptied under the lock, so a later close or the destructor cannot close it twice.
        handles_[slot] = nullptr;
    }
    if (h) net::InternetCloseHandle(h);
}

void HttpCarrier::abandon() {
    ScopedLock lock(lock_);
    abandoned_ = true;
}

void HttpCarrier::set_limits(uint64_t body_limit, DWORD call_timeout_ms) {
    body_limit_ = body_limit;
    call_timeout_ms_ = call_timeout_ms;
}

void HttpCarrier::mark_too_large() {
    ScopedLock lock(lock_);
    too_large_ = true;
}

bool HttpCarrier::too_large() {
    ScopedLock lock(lock_);
    return too_large_;
}

bool HttpCarrier::abandoned() {
    ScopedLock lock(lock_);
    return abandoned_;
}

bool HttpCarrier::store_cookie(const std::string& url, const std::string& name, const std::string& data) {
    // Held across the call, so that a caller that gives up waits for a store under way
    // and no store starts after it.
    ScopedLock lock(lock_);
    const bool open = !abandoned_;
    if (open) net::InternetSetCookieA(url.c_str(), name.c_str(), data.c_str());
    return open;
}
