// The logic of the system image backup and restore windows, apart from the windows:
// the backup's target text, the restore path field's start state, the open-file
// filter, and the two deployments started from them.
#pragma once

#include <string>

#include "deploy/deployment.h"

// The backup image: AppState.data_folder + "\talvo.gho".
std::string system_backup_image_path();

// "即将把C盘（d:p）系统备份到<data folder>\talvo.gho"; it names "C盘" whatever the
// system drive's letter is.
std::string system_backup_target_text();

// The restore window's path field when it opens: the backup's path when it exists
// (a file or a folder of that name), otherwise the red notice with the restore button off.
struct RestorePathField {
    std::string text;
    bool red = false;
    bool restore_enabled = true;
};
RestorePathField initial_restore_path_field();

extern const char kNoSystemBackupNotice[];  // "未发现备份系统，请备份系统后使用！"
// The open-file filter as the common dialog takes it: description, pattern, double zero.
extern const char kGhoFileFilter[];

// "立即还原": nothing for the empty text; otherwise the restore deployment with the
// text as it stands (not trimmed). Returns a skipped status for the empty text.
DeployStatus start_system_restore(Deployment& deployment, const std::string& path_text);

// Whether a restore image path can go into the Ghost line and "ghostwj.bat" (run by
// the boot floppy's command interpreter) without changing the command: no control
// bytes, no blanks, none of & | < > ^ % " , = ; and a ':' only as the drive's.
// Returns the message for the user, or the empty text when the path is safe.
std::string unsafe_restore_path_message(const std::string& path);
