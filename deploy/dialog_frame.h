// What the deployment dialogs share: a system caption on a kit window, and the looks of their push buttons.
#pragma once

#include <windows.h>

#include "ui/kit.h"

// Gives a kit window a system caption (with its text) and a close box, without a
// minimise box (the dialogs are modal); the window keeps its outer size. The close
// box raises the window's close-box handler.
void give_system_caption(HWND window);

// The blue look of an action button, or the grey one of a cancel button.
ui::ButtonLook dialog_button_look(bool grey = false);
