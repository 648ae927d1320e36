/* A stand-in for the system's bcdedit.exe, for tests: it appends its arguments, byte
 * for byte as it received them (everything after its own name), and a line feed to
 * the file named by QELMO_FAKE_BCDEDIT_LOG, and exits with 1 when its arguments hold
 * one of the '|'-separated texts in QELMO_FAKE_BCDEDIT_FAIL, or in the file named as
 * the log with ".fail" appended (which a test can write while the program runs), else
 * with 0 (3 when the line could not be logged). When its arguments hold one of the
 * texts in QELMO_FAKE_BCDEDIT_SLOW it takes two seconds after logging them, so that a
 * test can click while the command runs.
 *
 * When the registry holds HKLM\BCD00000000 (a test makes it to stand for the
 * system's boot store, where Windows keeps it), the fake also acts on it as bcdedit
 * acts on the store, for the commands a deployment runs: "/create {id}" makes
 * Objects\{id} and fails when it is there, "/delete {id}" removes it and fails when it
 * is not, "/enum {id}", "/set {id}", "/displayorder {id}" and "/bootsequence {id}" fail
 * when it is not there, "/timeout N" sets the boot manager's time-out element and
 * "/deletevalue {bootmgr} timeout" removes it (failing when there is none). A command
 * made to fail changes nothing. Without that key nothing is kept from one run to the
 * next. */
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

/* ---- The boot store in the registry --------------------------------------------------- */

static const char kStore[] = "BCD00000000";
static const char kBootManager[] = "{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
static const char kTimeoutElement[] = "25000004";

static BOOL store_present(void) {
    HKEY k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kStore, 0, KEY_READ, &k) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(k);
    return TRUE;
}

/* The next blank-separated word of *at (at most size - 1 bytes), moving *at past it. */
static void next_word(const char** at, char* word, size_t size) {
    const char* p = *at;
    size_t n = 0;
    while (*p == ' ' || *p == '\t') ++p;
    while (*p && *p != ' ' && *p != '\t') {
        if (n + 1 < size) word[n++] = *p;
        ++p;
    }
    word[n] = 0;
    *at = p;
}

static void object_key(const char* id, const char* below, char* key, size_t size) {
    snprintf(key, size, "%s\\Objects\\%s%s", kStore, strcmp(id, "{bootmgr}") == 0 ? kBootManager : id, below);
}

static BOOL object_present(const char* id) {
    char key[256];
    HKEY k;
    object_key(id, "", key, sizeof key);
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return FALSE;
    RegCloseKey(k);
    return TRUE;
}

static int set_timeout(const char* seconds) {
    char key[256];
    HKEY k;
    ULONGLONG value = 0;
    const char* p = seconds;
    if (!*p) return 1;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return 1;
        value = value * 10 + (ULONGLONG)(*p - '0');
    }
    snprintf(key, sizeof key, "%s\\Objects\\%s\\Elements\\%s", kStore, kBootManager, kTimeoutElement);
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_WRITE, NULL, &k, NULL) != ERROR_SUCCESS) return 1;
    LONG r = RegSetValueExA(k, "Element", 0, REG_BINARY, (const BYTE*)&value, sizeof value);
    RegCloseKey(k);
    return r == ERROR_SUCCESS ? 0 : 1;
}

/* Acts on the store as bcdedit would; its exit code. */
static int act_on_store(const char* tail) {
    char command[64], id[128], rest[64], key[256];
    next_word(&tail, command, sizeof command);
    next_word(&tail, id, sizeof id);
    if (strcmp(command, "/timeout") == 0) return set_timeout(id);
    if (strcmp(command, "/create") == 0) {
        HKEY k;
        if (object_present(id)) return 1;
        object_key(id, "", key, sizeof key);
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, NULL, 0, KEY_WRITE, NULL, &k, NULL) != ERROR_SUCCESS) return 1;
        RegCloseKey(k);
        return 0;
    }
    if (strcmp(command, "/delete") == 0) {
        if (!object_present(id)) return 1;
        object_key(id, "", key, sizeof key);
        return RegDeleteKeyA(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS ? 0 : 1;
    }
    if (strcmp(command, "/deletevalue") == 0) {
        next_word(&tail, rest, sizeof rest);
        if (strcmp(rest, "timeout") != 0) return 1;
        object_key(id, "\\Elements\\25000004", key, sizeof key);
        return RegDeleteKeyA(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS ? 0 : 1;
    }
    return object_present(id) ? 0 : 1;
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
    return store_present() ? act_on_store(tail) : 0;
}
