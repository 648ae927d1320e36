// Fixed values of the program. The site's address is a build setting
// (QELMO_SITE_URL) so that tests and the demo can point it at a local server; so is
// what the boot files can do.
#pragma once

// The vendor's site (scheme and host, no trailing "/"); state/build_settings.cpp.
extern const char kSiteUrl[];
// The connectivity probe's host; state/build_settings.cpp.
extern const char kProbeHost[];
inline constexpr char kVersionText[] = "2.2.1";
inline constexpr char kProductName[] = "Qelmo一键重装系统";
// Whether the "grldr" built into the program is one that NTLDR can start from a
// "boot.ini" entry (a packager's GRUB4DOS loader). The default build's stand-in is
// not, and the boot.ini route is refused with it; state/build_settings.cpp.
extern const bool kBootIniLoaderCarried;
