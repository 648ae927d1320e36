// MainWindow's tray icon and menu, going to the tray and back, the close request,
// the destroy handler and the tray menu's exit command.
#pragma once

#include <windows.h>

#include <functional>

// The tray action is the mouse message Windows reports for the icon.
void on_tray_icon_event(UINT action);
void on_tray_show_selected();
void on_title_bar_button_click(int number);
// True lets the window close; false keeps it. While no download runs, OK ends the
// program at once (exit code 0).
bool on_main_window_closing();
void on_main_window_destroying();
// Stops the engine, ends its helper process and ends the program (exit code 0).
void on_tray_exit_selected();

// How the program ends at once (std::exit by default; tests replace it).
void set_program_exit(std::function<void(int)> exit_fn);
