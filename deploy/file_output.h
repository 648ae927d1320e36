// Files written whole: created or truncated, written with exclusive sharing, and
// checked. A write that stops short removes what it left, so a half-written file
// never passes for a whole one.
#pragma once

#include <cstddef>
#include <string>

bool write_whole_file(const std::string& path, const void* data, size_t size);
