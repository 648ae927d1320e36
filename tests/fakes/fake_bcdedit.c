/* A stand-in for the system's bcdedit.exe, for tests: it appends its arguments, byte
 * for byte as it received them (everything after its own name), and a line feed to
 * the file named by QELMO_FAKE_BCDEDIT_LOG, and exits with 1 when its arguments hold
 * one of the '|'-separated texts in QELMO_FAKE_BCDEDIT_FAIL, or in the file named as
 * the log with ".fail" appended (which a test can write while the program runs), else
 * with 0 (3 when the line could not be logged). When its arguments hold one of the
 * texts in QELMO_FAKE_BCDEDIT_SLOW it takes two seconds after logging them, so that a
 * test can click while the command runs. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

static int holds_one_of(const char* tail, char* texts) {
    char* piece = strtok(texts, "|");
    while (piece) {
        if (*piece && strstr(tail, piece)) return 1;
        piece = strtok(NULL, "|");
    }
    return 0;
}

/* The texts in the file `path` (at most 1023 bytes), as in QELMO_FAKE_BCDEDIT_FAIL. */
static int file_holds_one_of(const char* tail, const char* path) {
    char texts[1024];
    DWORD got = 0;
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return 0;
    if (!ReadFile(h, texts, sizeof texts - 1, &got, NULL)) got = 0;
    CloseHandle(h);
    texts[got] = 0;
    return holds_one_of(tail, texts);
}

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
    n = GetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_SLOW", fail, sizeof fail);
    if (n > 0 && n < sizeof fail && holds_one_of(tail, fail)) Sleep(2000);
    n = GetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_FAIL", fail, sizeof fail);
    if (n > 0 && n < sizeof fail && holds_one_of(tail, fail)) return 1;
    n = GetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_LOG", log, sizeof log);
    if (n > 0 && n + 5 < sizeof log) {
        lstrcatA(log, ".fail");
        if (file_holds_one_of(tail, log)) return 1;
    }
    return 0;
}
