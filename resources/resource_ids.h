/* Identifiers of the resources embedded in the program (shared by .rc and C++). */
#ifndef QELMO_RESOURCE_IDS_H
#define QELMO_RESOURCE_IDS_H

/* The download engine's files, in the order they are written. */
#define IDR_ENGINE_XLDL 1001
#define IDR_ENGINE_ATL71 1002
#define IDR_ENGINE_DL_PEER_ID 1003
#define IDR_ENGINE_DOWNLOAD_ENGINE 1004
#define IDR_ENGINE_ID_DAT 1005
#define IDR_ENGINE_MINI_THUNDER 1006
#define IDR_ENGINE_MINIZIP 1007
#define IDR_ENGINE_MSVCP71 1008
#define IDR_ENGINE_MSVCR71 1009
#define IDR_ENGINE_BUG_HANDLER 1010
#define IDR_ENGINE_BUG_REPORT 1011
#define IDR_ENGINE_ZLIB1 1012

/* The boot files and the bcdedit forwarder written by a deployment. */
#define IDR_BOOT_RDOS_IMA 1101
#define IDR_BOOT_GRLDR 1102
#define IDR_BOOT_MENU_LST 1103
#define IDR_BOOT_GRLDR_MBR 1104
#define IDR_BCDEDIT 1105

#endif
