// Whole reads and writes on a pipe (or any handle ReadFile and WriteFile take): a
// pipe may move fewer bytes than asked at a time, so both go on until all have moved.
#pragma once

#include <windows.h>

// False when the handle fails or its other end has gone before `n` bytes moved.
bool read_all(HANDLE h, void* data, DWORD n);
bool write_all(HANDLE h, const void* data, DWORD n);
