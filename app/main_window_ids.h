// The fixed identifiers of MainWindow's controls (shared with the end-to-end tests).
// Picture buttons 1000 + n, push buttons 1100 + n, picture boxes 1200 + n, progress
// bars 1300 + n, check boxes 1400 + n, labels 2000 + n, after the number n in each
// control's name.
#pragma once

namespace ids {

inline constexpr int 窗口EX1 = 1701;  // its title-bar buttons: 17011 (minimise), 17012 (close)
inline constexpr int 选择夹EX1 = 1501;
inline constexpr int 超级列表框EX1 = 1601;

inline constexpr int 图片按钮EX(int n) { return 1000 + n; }
inline constexpr int 按钮EX(int n) { return 1100 + n; }
inline constexpr int 图片框EX(int n) { return 1200 + n; }
inline constexpr int 进度条EX(int n) { return 1300 + n; }
inline constexpr int 选择框EX(int n) { return 1400 + n; }
inline constexpr int 标签EX(int n) { return 2000 + n; }

inline constexpr int 标题栏按钮(int number) { return 窗口EX1 * 10 + number; }

// Timers of the window.
inline constexpr int 时钟1 = 1;

// Tray menu items.
inline constexpr int tray_show = 40001;
inline constexpr int tray_site = 40002;
inline constexpr int tray_exit = 40003;

}  // namespace ids
