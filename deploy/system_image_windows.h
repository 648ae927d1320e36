// The tools page's system backup and system restore windows: each asks for its image
// file and stages the run for the next start (deploy/system_image.h), shown modal
// over the main window.
#pragma once

void show_system_backup_window();
void show_system_restore_window();
