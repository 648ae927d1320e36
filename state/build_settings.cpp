// The build settings that say where the program finds the vendor's site, what host
// its connectivity probe pings and whether its loader starts from "boot.ini". The
// program's own build uses the defaults; the demo and the end-to-end tests link this
// file again with 127.0.0.1 in both (an object given to the linker takes the place of
// the library's copy).
#include "state/settings.h"

#ifndef QELMO_SITE_URL
#define QELMO_SITE_URL "https://www.qelmo.com"
#endif
#ifndef QELMO_PROBE_HOST
#define QELMO_PROBE_HOST "www.baidu.com"
#endif
// 1 when the build carries a packager's "grldr" (state/CMakeLists.txt).
#ifndef QELMO_BOOT_INI_LOADER
#define QELMO_BOOT_INI_LOADER 0
#endif

const char kSiteUrl[] = QELMO_SITE_URL;
const char kProbeHost[] = QELMO_PROBE_HOST;
const bool kBootIniLoaderCarried = QELMO_BOOT_INI_LOADER != 0;
