/* A stand-in for the system's bcdedit.exe, for tests: it appends its arguments, byte
 * for byte as it received them (everything after its own name), and a line feed to
 * the file named by QELMO_FAKE_BCDEDIT_LOG, and exits with 1 when its arguments hold
 * one of the '|'-separated texts in QELMO_FAKE_BCDEDIT_FAIL, else with 0 (3 when the
 * line could not be logged). */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static const char* tail_of(const char* line) {
    if (*line == '"') {
        ++line;
        while (*line && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line && *line != ' ' && *line != '\t') ++line;
    }
    return line;
}

int main(void) {
    const char* tail = tail_of(GetCommandLineA());
    char log[MAX_PATH], fail[1024];
    DWORD n = GetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_LOG", log, sizeof log);
    if (n > 0 && n < sizeof log) {
        /* A reader may hold the log for a moment: wait for it rather than lose the
         * line, and fail loudly when the line cannot be written at all. */
        HANDLE h = INVALID_HANDLE_VALUE;
        int tries;
        for (tries = 0; tries < 100; ++tries) {
            h = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
            if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
            Sleep(50);
        }
        DWORD written = 0, newline = 0;
        const DWORD size = (DWORD)strlen(tail);
        const BOOL ok = h != INVALID_HANDLE_VALUE && WriteFile(h, tail, size, &written, NULL) && written == size &&
                        WriteFile(h, "\n", 1, &newline, NULL) && newline == 1;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (!ok) {
            fputs("fake bcdedit: the log line could not be written\n", stderr);
            return 3;
        }
    }
    n = GetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", fail, sizeof fail);
    if (n > 0 && n < sizeof fail) {
        char* piece = strtok(fail, "|");
        while (piece) {
            if (*piece && strstr(tail, piece)) return 1;
            piece = strtok(NULL, "|");
        }
    }
    return 0;
}
