// What the UI kit's controls answer to other programs (the end-to-end driver): the
// names of the registered window messages and how their arguments are packed.
// Plain values only; no window code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ui {
namespace wire {

// Selected look of a two-state picture button: 0 or 1. Other controls answer -1.
inline constexpr char kGetSelected[] = "QelmoUi.GetSelected";
// Current page number (from 1) of a page container.
inline constexpr char kGetPage[] = "QelmoUi.GetPage";
// Position of a progress bar as it was set (a position above 100 shows full).
inline constexpr char kGetPosition[] = "QelmoUi.GetPosition";
// Text colour (COLORREF) of a control with a caption.
inline constexpr char kGetTextColor[] = "QelmoUi.GetTextColor";
// Report list: number of rows / of columns.
inline constexpr char kGetRowCount[] = "QelmoUi.GetRowCount";
inline constexpr char kGetColumnCount[] = "QelmoUi.GetColumnCount";
// Report list: text of a cell into a buffer the caller allocated in the list's
// process (lParam: address, at least kCellBufferSize bytes). wParam: pack_cell().
// Answers the text length, or -1 when there is no such cell.
inline constexpr char kGetCellText[] = "QelmoUi.GetCellText";
// Report list: a user's click on a cell (wParam: pack_cell(); the part is ignored).
inline constexpr char kClickCell[] = "QelmoUi.ClickCell";
// Report list: index of the first visible row (from 1).
inline constexpr char kGetFirstVisibleRow[] = "QelmoUi.GetFirstVisibleRow";
// Period in milliseconds of timer wParam of a window; 0 when it does not run.
inline constexpr char kGetTimerPeriod[] = "QelmoUi.GetTimerPeriod";
// Whether the window's tray icon is in the notification area (1) or not (0).
inline constexpr char kGetTrayIcon[] = "QelmoUi.GetTrayIcon";
// The callback message of tray icons (lParam: the mouse message, as Windows sends it).
inline constexpr char kTrayCallback[] = "QelmoUi.TrayCallback";
// Picture box: picture_sum() of the encoded bytes its picture was decoded from; 0
// when it shows none.
inline constexpr char kGetPictureSum[] = "QelmoUi.GetPictureSum";

inline constexpr int kCellBufferSize = 4096;

// Which text of a cell: its title or its extra (second) line.
enum CellPart : uint32_t { title = 0, extra = 1 };

// row and column count from 1.
inline constexpr uintptr_t pack_cell(uint32_t row, uint32_t column, CellPart part = title) {
    return (row & 0xFFFFu) | ((column & 0xFFu) << 16) | (static_cast<uintptr_t>(part) << 24);
}
inline constexpr uint32_t cell_row(uintptr_t w) { return static_cast<uint32_t>(w & 0xFFFFu); }
inline constexpr uint32_t cell_column(uintptr_t w) { return static_cast<uint32_t>((w >> 16) & 0xFFu); }
inline constexpr CellPart cell_part(uintptr_t w) { return static_cast<CellPart>((w >> 24) & 0xFFu); }

// FNV-1a (32 bits) of encoded picture bytes, never 0: tells which picture is shown.
inline uint32_t picture_sum(const void* data, size_t size) {
    uint32_t h = 2166136261u;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 16777619u;
    return h ? h : 1;
}

// The tray icon of a kit window has this id.
inline constexpr unsigned kTrayIconId = 1;

}  // namespace wire
}  // namespace ui
