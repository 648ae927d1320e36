// The fixed identifiers of the controls of RestartDialog, SystemBackupWindow and
// SystemRestoreWindow (shared with the end-to-end tests). Push buttons 1100 + n,
// labels 2000 + n, edit boxes 1800 + n, after the number n in each control's name.
#pragma once

namespace dialog_ids {

inline constexpr int 按钮(int n) { return 1100 + n; }
inline constexpr int 标签(int n) { return 2000 + n; }
inline constexpr int 编辑框(int n) { return 1800 + n; }

// The countdown timer of RestartDialog.
inline constexpr int 时钟1 = 1;

}  // namespace dialog_ids
