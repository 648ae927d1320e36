/* A program that does nothing for a minute: the process tests start and end it. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
    (void)instance;
    (void)previous;
    (void)command_line;
    (void)show;
    Sleep(60000);
    return 7;
}
