/* A Windows program for the end-to-end tests under Wine, cross-built by them:
 *
 *   e2e_helper.exe                      started as the installed program: writes the folder it
 *                                       runs in to the file that FERRULE_E2E_STARTED names
 *   e2e_helper.exe hold FILE READY GO   opens FILE sharing nothing, so that no other process can
 *                                       open it, makes the file READY, and keeps FILE open until
 *                                       the file GO is there
 *   e2e_helper.exe texts TITLE          writes the texts of the controls of the top-level window
 *                                       titled TITLE, one a line, in UTF-8 (Wine's message boxes
 *                                       and task dialogs show their text in such controls)
 */
#include <windows.h>
#include <stdio.h>
#include <wchar.h>

static void WriteUtf8(FILE* out, const wchar_t* text)
{
    char buffer[8192];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
    if (length > 0)
        fputs(buffer, out);
}

static BOOL CALLBACK PrintChild(HWND child, LPARAM unused)
{
    wchar_t text[4096];
    (void)unused;
    if (GetWindowTextW(child, text, 4096) > 0)
    {
        WriteUtf8(stdout, text);
        fputc('\n', stdout);
    }
    return TRUE;
}

static BOOL Exists(const wchar_t* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

int wmain(int argc, wchar_t** argv)
{
    if (argc == 1)
    {
        const wchar_t* started = _wgetenv(L"FERRULE_E2E_STARTED");
        wchar_t folder[MAX_PATH];
        FILE* out;
        if (started == NULL || GetCurrentDirectoryW(MAX_PATH, folder) == 0)
            return 2;
        out = _wfopen(started, L"wb");
        if (out == NULL)
            return 2;
        WriteUtf8(out, folder);
        fputc('\n', out);
        return fclose(out) == 0 ? 0 : 2;
    }
    if (argc == 5 && wcscmp(argv[1], L"hold") == 0)
    {
        HANDLE held = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        HANDLE ready;
        if (held == INVALID_HANDLE_VALUE)
        {
            fprintf(stderr, "cannot open the file to hold: error %lu\n", GetLastError());
            return 2;
        }
        ready = CreateFileW(argv[3], GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
        if (ready == INVALID_HANDLE_VALUE)
            return 2;
        CloseHandle(ready);
        while (!Exists(argv[4]))
            Sleep(50);
        CloseHandle(held);
        return 0;
    }
    if (argc == 3 && wcscmp(argv[1], L"texts") == 0)
    {
        HWND window = FindWindowW(NULL, argv[2]);
        if (window == NULL)
            return 1;
        EnumChildWindows(window, PrintChild, 0);
        return 0;
    }
    fputs("usage: e2e_helper.exe [hold FILE READY GO | texts TITLE]\n", stderr);
    return 2;
}
