/* "bcdedit.exe" as the program writes it into its own folder before the boot-entry
 * commands: it runs the system's own bcdedit from the Windows system folder with the
 * same arguments, passed on unchanged, and ends with its exit code.
 *
 * A 32-bit process on 64-bit Windows sees System32 redirected to SysWOW64, which
 * holds no bcdedit: there the real folder is reached through "Sysnative" (or, where
 * that alias is missing, with the redirection switched off for the start). */
#include <windows.h>

typedef BOOL(WINAPI* IsWow64ProcessFn)(HANDLE, PBOOL);
typedef BOOL(WINAPI* Wow64RedirectionFn)(PVOID*);
typedef BOOL(WINAPI* Wow64RevertFn)(PVOID);

static FARPROC kernel32_function(const char* name) {
    HMODULE k32 = GetModuleHandleW(L"kernel32.dll");
    return k32 ? GetProcAddress(k32, name) : NULL;
}

static BOOL running_under_wow64(void) {
    IsWow64ProcessFn is_wow64 = (IsWow64ProcessFn)(void*)kernel32_function("IsWow64Process");
    BOOL flag = FALSE;
    if (is_wow64 && !is_wow64(GetCurrentProcess(), &flag)) flag = FALSE;
    return flag;
}

/* The arguments as this process got them: everything after the program name,
 * parsed the way the C runtime parses argv[0]. */
static const wchar_t* arguments_tail(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line == L'"') ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    return line;
}

static void say(const char* text) {
    DWORD n = 0;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, text, lstrlenA(text), &n, NULL);
}

static void say_number(DWORD value) {
    char digits[12];
    int i = (int)sizeof digits - 1;
    digits[i] = 0;
    do {
        digits[--i] = (char)('0' + value % 10);
        value /= 10;
    } while (value && i > 0);
    say(digits + i);
}

/* A start refused for a moment (another program, a virus scanner say, holding the
 * system's bcdedit open; a start failing under load) is tried again this many times,
 * a second apart. A bcdedit that is not there is not waited for. */
#define START_RETRIES 3
#define START_RETRY_PAUSE_MS 1000

static BOOL start_process(const wchar_t* path, wchar_t* line, PROCESS_INFORMATION* pi, DWORD* error) {
    int attempt;
    for (attempt = 0;; ++attempt) {
        STARTUPINFOW si;
        ZeroMemory(&si, sizeof si);
        si.cb = sizeof si;
        ZeroMemory(pi, sizeof *pi);
        if (CreateProcessW(path, line, NULL, NULL, TRUE, 0, NULL, NULL, &si, pi)) return TRUE;
        *error = GetLastError();
        if (*error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND) return FALSE;
        if (attempt == START_RETRIES) return FALSE;
        Sleep(START_RETRY_PAUSE_MS);
    }
}

int main(void) {
    wchar_t path[MAX_PATH + 32];
    BOOL wow64 = running_under_wow64();
    BOOL redirection_off = FALSE;
    PVOID redirection = NULL;
    UINT n;

    if (wow64) {
        n = GetWindowsDirectoryW(path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) { say("bcdedit: the Windows folder is unknown\r\n"); return 1; }
        lstrcatW(path, L"\\Sysnative\\bcdedit.exe");
        if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
            Wow64RedirectionFn off = (Wow64RedirectionFn)(void*)kernel32_function("Wow64DisableWow64FsRedirection");
            n = GetSystemDirectoryW(path, MAX_PATH);
            if (n == 0 || n >= MAX_PATH) { say("bcdedit: the system folder is unknown\r\n"); return 1; }
            lstrcatW(path, L"\\bcdedit.exe");
            if (off && off(&redirection)) redirection_off = TRUE;
        }
    } else {
        n = GetSystemDirectoryW(path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) { say("bcdedit: the system folder is unknown\r\n"); return 1; }
        lstrcatW(path, L"\\bcdedit.exe");
    }

    const wchar_t* tail = arguments_tail(GetCommandLineW());
    int tail_len = lstrlenW(tail);
    int path_len = lstrlenW(path);
    wchar_t* line = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, (path_len + tail_len + 3) * sizeof(wchar_t));
    if (!line) { say("bcdedit: out of memory\r\n"); return 1; }
    line[0] = L'"';
    lstrcpyW(line + 1, path);
    line[path_len + 1] = L'"';
    lstrcpyW(line + path_len + 2, tail);

    PROCESS_INFORMATION pi;
    DWORD start_error = 0;
    BOOL started = start_process(path, line, &pi, &start_error);
    if (redirection_off) {
        Wow64RevertFn revert = (Wow64RevertFn)(void*)kernel32_function("Wow64RevertWow64FsRedirection");
        if (revert) revert(redirection);
    }
    HeapFree(GetProcessHeap(), 0, line);
    if (!started) {
        if (start_error == ERROR_FILE_NOT_FOUND || start_error == ERROR_PATH_NOT_FOUND) {
            say("bcdedit: this Windows has no bcdedit.exe in its system folder\r\n");
        } else {
            say("bcdedit: the system's bcdedit.exe could not be started (Windows error ");
            say_number(start_error);
            say(")\r\n");
        }
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}
