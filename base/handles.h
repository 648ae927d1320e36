// Owners of Win32 resources: each closes what it holds on every way out of a scope,
// so no function writes its own close on each return path.
//   Handle     kernel object handles (files, processes, threads, events, pipes):
//              nullptr and INVALID_HANDLE_VALUE both mean "none"
//   FindHandle FindFirstFile handles
//   Owned<T, close>  any other handle type with its own close function
//              (registry keys, WinInet handles, ...)
//   ScopedLock holds a critical section for its scope
//   NoCriticalErrorBoxes  the process's error mode without "no disk" boxes, for its scope
//   ComPtr<T>  releases a COM interface pointer
#pragma once

#include <windows.h>

#include <utility>

template <typename T, auto close, auto none = nullptr>
class Owned {
public:
    Owned() = default;
    explicit Owned(T value) : value_(value) {}
    ~Owned() { reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : value_(other.release()) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    T get() const { return value_; }
    bool valid() const { return value_ != T(none); }
    explicit operator bool() const { return valid(); }
    // Closes the value held (if any) and takes `value` instead.
    void reset(T value = T(none)) {
        if (valid()) close(value_);
        value_ = value;
    }
    // Gives up the value without closing it.
    T release() { return std::exchange(value_, T(none)); }
    // For functions that hand out a handle through a pointer: closes the one held.
    T* put() {
        reset();
        return &value_;
    }

private:
    T value_ = T(none);
};

namespace handles_detail {
inline void close_kernel_handle(HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}
inline void close_find_handle(HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}
}  // namespace handles_detail

// nullptr is "none"; a handle that is INVALID_HANDLE_VALUE (a failed CreateFile) is
// held but never closed, so `valid()` also checks for it.
class Handle : public Owned<HANDLE, handles_detail::close_kernel_handle> {
public:
    using Owned::Owned;
    bool valid() const { return get() != nullptr && get() != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
};

// FindFirstFile's INVALID_HANDLE_VALUE is "none" as well.
class FindHandle : public Owned<HANDLE, handles_detail::close_find_handle> {
public:
    using Owned::Owned;
    bool valid() const { return get() != nullptr && get() != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
};

inline void close_registry_key(HKEY key) { RegCloseKey(key); }
using RegistryKey = Owned<HKEY, close_registry_key>;

class ScopedLock {
public:
    explicit ScopedLock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~ScopedLock() { LeaveCriticalSection(&section_); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    CRITICAL_SECTION& section_;
};

// A drive without its medium (an empty card reader) would answer a look with a
// "no disk" box on Windows: such boxes are off while drives and paths are looked at,
// and the process gets its earlier mode back afterwards.
class NoCriticalErrorBoxes {
public:
    NoCriticalErrorBoxes() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS)) {
        SetErrorMode(previous_ | SEM_FAILCRITICALERRORS);
    }
    ~NoCriticalErrorBoxes() { SetErrorMode(previous_); }
    NoCriticalErrorBoxes(const NoCriticalErrorBoxes&) = delete;
    NoCriticalErrorBoxes& operator=(const NoCriticalErrorBoxes&) = delete;

private:
    UINT previous_;
};

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }
    // For CoCreateInstance and QueryInterface: releases the pointer held first.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

private:
    T* p_ = nullptr;
};
