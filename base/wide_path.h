// Paths for the wide-character file calls: the program's code-page-936 texts widened
// at the edge, and the long-path form that lets a call reach past MAX_PATH. The
// user's own files can carry any name and lie at any depth; whatever touches them
// goes through these.
#pragma once

#include <string>

// The code-page-936 text as UTF-16.
std::wstring widen(const std::string& text);
// The UTF-16 text in code page 936; a character the code page lacks becomes "?".
std::string narrow(const std::wstring& text);
// The same, but a character that code page 936 cannot write exactly becomes "?" also
// where Windows would write a look-alike instead ("ä" as "a"): a name given back to
// the file system names that file or none.
std::string narrow_exactly(const std::wstring& text);

// "X:\..." as "\\?\X:\..." and "\\server\share\..." as "\\?\UNC\server\share\...";
// a path already in that form, a relative path and a bare drive stay as they are.
// The path must be whole and clean (no "." or ".." levels, "\" as the separator):
// the long-path form is taken by the file system as written.
std::wstring long_path(const std::wstring& path);

// The length of the part of `path` that names its drive or share, which no folder
// call creates: "X:" of "X:\a", "\\server\share" of "\\server\share\a", and the same in
// the long-path form ("\\?\X:", "\\?\UNC\server\share"). 0 for any other path (a
// relative one, a share's path without a share name).
size_t path_root_length(const std::wstring& path);
