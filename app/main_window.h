// The main window: created at start-up, runs the program's start-up steps.
#pragma once

#include <windows.h>

extern const char kMainWindowClass[];

// Handler of the main window's created event.
void on_main_window_created(HWND window);
// The start-up steps that fill the main window's state.
void init_main_window(HWND window);

// Registers the class and creates the main window (caption "Qelmo一键重装系统",
// 888 x 682, centred). Returns the window or nullptr.
HWND create_main_window(HINSTANCE instance);
