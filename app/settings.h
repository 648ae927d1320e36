// Fixed values of the program. The site's address is a build setting
// (QELMO_SITE_URL) so that tests and the demo can point it at a local server.
#pragma once

#ifndef QELMO_SITE_URL
#define QELMO_SITE_URL "https://www.qelmo.com"
#endif

inline constexpr char kSiteUrl[] = QELMO_SITE_URL;
inline constexpr char kVersionText[] = "2.2.1";
inline constexpr char kProductName[] = "Qelmo一键重装系统";
