// The tools page's four windows (data backup and restore, system backup and
// restore), shown modal. The data windows come with their subsystem; until then
// showing one does nothing.
#pragma once

void show_data_backup_window();
void show_data_restore_window();
void show_system_backup_window();
void show_system_restore_window();
// The catalogue load of the refresh button (the catalogue subsystem); nothing yet.
void refresh_image_catalogue();
