#pragma once

// The fixed identifiers of the two windows' controls (shared with the end-to-end
// tests), after the number n in each control's name.
namespace data_window_ids {

inline constexpr int 标签(int n) { return 100 + n; }
inline constexpr int 图片框(int n) { return 200 + n; }
inline constexpr int 选择框(int n) { return 300 + n; }
inline constexpr int 进度条1 = 401;
inline constexpr int 透明标签(int n) { return 500 + n; }
inline constexpr int 按钮1 = 601;

}  // namespace data_window_ids
