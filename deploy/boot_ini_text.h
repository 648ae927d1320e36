// "boot.ini" read from its bytes, for what a deployment decides about it: whether it
// holds the deployment's entry, and whether it differs from an earlier boot.ini by
// nothing but the values a deployment writes there. Plain decisions, no file calls.
#pragma once

#include <string>

// True when `text` holds the deployment's entry: in section "operating systems", the
// key `root` + "grldr" whose value is the product name between double quotes. A key of
// that name with another value (a GRUB4DOS line of the user's own) is no such entry.
bool boot_ini_text_holds_entry(const std::string& text, const std::string& root, const std::string& product_name);

// True when `now` is `before` with some, all or none of the deployment's three values
// written into it ("timeout" 5 and "default" `root` + "grldr" in "boot loader", the
// entry in "operating systems"), and nothing else changed. Blank lines, blanks around
// "=" and the case of section names and keys do not count (the ini calls rewrite
// them); anything else that differs does, so a boot.ini edited since by someone else
// (a time-out of 10 set by the user) is not the deployment's.
bool boot_ini_changed_only_by_deployment(const std::string& before, const std::string& now, const std::string& root,
                                         const std::string& product_name);
