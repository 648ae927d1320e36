// Small text helpers of the engine: its records carry UTF-16 code units, its resume
// files UTF-8, and what it compares of addresses and header names is ASCII.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "engine/engine_records.h"

// The first `n` units of `text` with ASCII capitals made small.
inline std::wstring lower_head(const std::wstring& text, size_t n) {
    std::wstring head = text.substr(0, n);
    for (wchar_t& c : head)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return head;
}

// A record's text field: up to its first zero unit, at most `units` units.
inline std::wstring field_text(const EngineChar* field, size_t units) {
    std::wstring s;
    for (size_t i = 0; i < units && field[i]; ++i) s.push_back(static_cast<wchar_t>(field[i]));
    return s;
}

inline std::string narrow(const std::wstring& w) {
    if (w.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
    return s;
}

inline std::wstring widen(const std::string& s) {
    if (s.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}
