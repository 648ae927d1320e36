// Frame and looks of the deployment dialogs.
#include "deploy/dialog_frame.h"

void give_system_caption(HWND window) {
    const LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    SetWindowLongPtrA(window, GWL_STYLE, (style | WS_CAPTION | WS_SYSMENU) & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX));
    // SWP_FRAMECHANGED makes Windows recalculate the frame after the style change; without this
    // call the new caption would not show.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                                                  SWP_NOACTIVATE);
}

ui::ButtonLook dialog_button_look(bool grey) {
    ui::ButtonLook look;
    // Only the grey case changes the fill; otherwise the kit's default look stands.
    if (grey) look.fill = RGB(150, 160, 172);
    return look;
}
