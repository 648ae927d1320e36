/* Stand-in for one of the download engine's modules: a valid, empty Windows module
 * under the engine file's name, so the engine folder has every file it lists. */
#include <windows.h>

#ifdef QELMO_STANDIN_EXE
int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) {
    (void)a; (void)b; (void)c; (void)d;
    return 0;
}
#else
BOOL WINAPI DllMain(HINSTANCE a, DWORD b, LPVOID c) {
    (void)a; (void)b; (void)c;
    return TRUE;
}
#endif
