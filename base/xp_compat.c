/* Windows XP support for the 32-bit release build.
 *
 * The posix-threads runtime calls GetTickCount64, which kernel32 of Windows XP does
 * not export; an exe importing it does not start there. This file defines the
 * import slot itself, so the linker takes it from here instead of kernel32: the slot
 * first points to a resolver that uses the system's GetTickCount64 where it exists
 * and otherwise a 64-bit extension of GetTickCount. */
#include <windows.h>

typedef ULONGLONG(WINAPI* tick64_fn)(void);

static ULONGLONG WINAPI tick64_resolve(void);

tick64_fn qelmo_tick64_slot __asm__("__imp__GetTickCount64@0") = tick64_resolve;

/* High 32 bits: wraps of the 32-bit counter seen so far; low 32 bits: its last value. */
static volatile LONGLONG tick64_state;

static ULONGLONG WINAPI tick64_from_tick32(void) {
    for (;;) {
        LONGLONG old = __sync_val_compare_and_swap(&tick64_state, 0, 0);
        DWORD now = GetTickCount();
        DWORD last = (DWORD)(old & 0xFFFFFFFF);
        LONGLONG wraps = (LONGLONG)((ULONGLONG)old >> 32);
        if (now < last) ++wraps;
        LONGLONG next = (LONGLONG)(((ULONGLONG)wraps << 32) | now);
        if (__sync_bool_compare_and_swap(&tick64_state, old, next)) return (ULONGLONG)next;
    }
}

static ULONGLONG WINAPI tick64_resolve(void) {
    HMODULE k32 = GetModuleHandleA("kernel32.dll");
    tick64_fn real = k32 ? (tick64_fn)(void*)GetProcAddress(k32, "GetTickCount64") : NULL;
    tick64_fn chosen = real ? real : tick64_from_tick32;
    qelmo_tick64_slot = chosen;
    return chosen();
}
