/* A stand-in for the system's bcdedit.exe, for tests: it appends its arguments, byte
 * for byte as it received them (everything after its own name), and a line feed to
 * the file named by QELMO_FAKE_BCDEDIT_LOG, and exits with 1 when its arguments hold
 * one of the '|'-separated texts in QELMO_FAKE_BCDEDIT_FAIL, else with 0. */
#include <windows.h>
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
        HANDLE h = CreateFileA(log, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(h, tail, (DWORD)strlen(tail), &written, NULL);
            WriteFile(h, "\n", 1, &written, NULL);
            CloseHandle(h);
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
