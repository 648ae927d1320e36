// Finding and ending processes by name or id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The id of the first process in a snapshot whose executable file name equals
// `name` (byte for byte when match_case; otherwise ASCII letters compared without
// case); 0 when none does or no snapshot can be taken.
int32_t find_process_id(const std::string& name, std::optional<bool> match_case = std::nullopt);
// Asks process pid (absent: this process) to end with exit code 0; true when told.
bool terminate_process(std::optional<int32_t> pid = std::nullopt);
int32_t get_current_process_id();
