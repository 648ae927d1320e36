// Fixed values of the program. The site's address is a build setting
// (QELMO_SITE_URL) so that tests and the demo can point it at a local server.
#pragma once

// The vendor's site (scheme and host, no trailing "/"); app/build_settings.cpp.
extern const char kSiteUrl[];
inline constexpr char kVersionText[] = "2.2.1";
inline constexpr char kProductName[] = "Qelmo一键重装系统";
