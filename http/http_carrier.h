// The carrier of one HTTP request between the calling thread and its worker: an
// in-memory file holding the seven slots of the exchange, the limits of the request,
// and the worker's WinInet handles.
//
// The carrier is reference counted: the calling thread and the worker each hold one
// reference, so a worker that is still busy after the timeout goes on safely on its
// own and frees the carrier when it lets go; nothing it writes then is read. The
// handles are the worker's alone: the calling thread never closes them (a closed
// handle's value can be given to another request at once), so a worker left behind
// ends by the time-outs set on its handles and closes them itself.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <string>
#include <vector>

// A growable byte stream with a read and write position.
class MemoryFile {
public:
    void seek_to_start() { position_ = 0; }
    void write(const std::string& bytes);
    // Reads n bytes; false when fewer are left.
    bool read(size_t n, std::string* out);
    // Drops everything after the current position.
    void truncate() { data_.resize(position_); }
    size_t size() const { return data_.size(); }

private:
    std::string data_;
    size_t position_ = 0;
};

// The number of slots of an exchange.
constexpr size_t kExchangeSlots = 7;

class HttpCarrier {
public:
    enum HandleSlot { internet_handle = 0, connection_handle = 1, request_handle = 2 };

    // A new carrier holding one reference.
    static HttpCarrier* create();
    void add_ref();
    // Drops one reference; the last one frees the carrier and closes what it holds.
    void release();

    // Rewrites the file from its start with the slots: a count and each slot as its
    // length and its bytes, zero bytes included. False when it cannot be written.
    bool write_slots(const std::vector<std::string>& slots);
    // Reads the slots from the start of the file; false unless exactly seven whole
    // slots are there.
    bool read_slots(std::vector<std::string>* slots);

    // The most body bytes the worker keeps, and how long one of its network calls may
    // wait; set before the worker starts.
    void set_limits(uint64_t body_limit, DWORD call_timeout_ms);
    uint64_t body_limit() const { return body_limit_; }
    DWORD call_timeout_ms() const { return call_timeout_ms_; }
    // The body ran past the limit: the request failed.
    void mark_too_large();
    bool too_large();

    // Keeps h as the worker's handle in `slot`. When the caller has already given up,
    // h is closed at once and false is returned.
    bool hold(HandleSlot slot, HINTERNET h);
    // Closes the handle kept in `slot`, if any.
    void close(HandleSlot slot);
    // The calling thread gives up: from now on the worker stores no cookie and writes
    // nothing back, and it stops at its next step. Its handles stay its own.
    void abandon();
    bool abandoned();
    // Stores a cookie of the response in WinInet's shared store, unless the calling
    // thread has given up (false then): after that nothing of the request reaches it.
    bool store_cookie(const std::string& url, const std::string& name, const std::string& data);

    // Carriers alive in this process (for tests: a worker that ended has let go).
    static int32_t alive();

private:
    HttpCarrier();
    ~HttpCarrier();

    LONG refs_ = 1;
    CRITICAL_SECTION lock_;
    bool abandoned_ = false;
    bool too_large_ = false;
    uint64_t body_limit_ = UINT64_MAX;
    DWORD call_timeout_ms_ = INFINITE;
    HINTERNET handles_[3] = {nullptr, nullptr, nullptr};
    MemoryFile file_;
};
