// The desktop shortcut to the program, made at every start.
#pragma once

#include <string>

// The shortcut's full path: the desktop folder (with a trailing backslash, or empty
// when unknown) and the product name, with ".lnk" unless the name itself holds a '.'.
std::string desktop_link_path(const std::string& desktop_dir, const std::string& product_name);

// Saves a shell link at link_path pointing to target (SW_SHOW, no arguments,
// description or working folder), replacing an existing one. COM must be initialised.
bool save_shortcut(const std::string& link_path, const std::string& target);

// The user's desktop directory with a trailing backslash; empty when it is unknown.
std::string desktop_directory();
// The full path of this program's executable.
std::string own_executable_path();

// The start-up step: a shortcut named after the product on the desktop.
void create_desktop_shortcut(const std::string& product_name);
