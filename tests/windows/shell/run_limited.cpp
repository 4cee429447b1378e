// run_limited PROGRAM [ARGUMENT...]: runs PROGRAM with the limited twin of this process's elevated
// token (TokenLinkedToken), as an unelevated user would start it, with the same standard handles;
// waits for it and exits with its status. Exit status 125 when there is no such token or the
// program cannot be started.
#include <cstdio>
#include <string>

#include <windows.h>

namespace
{
// One argument quoted for CommandLineToArgvW and the C runtime's parser.
std::wstring Quoted(const std::wstring& argument)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: run_limited PROGRAM [ARGUMENT...]\n");
        return 125;
    }
    HANDLE own = nullptr;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own) ||
        !GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size))
    {
        std::fprintf(stderr, "run_limited: no limited token (error %lu)\n", GetLastError());
        return 125;
    }
    CloseHandle(own);
    HANDLE primary = nullptr;
    if (!DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation, TokenPrimary,
                          &primary))
        return 125;
    CloseHandle(linked.LinkedToken);
    std::wstring line;
    for (int i = 1; i < argc; ++i)
        line += (i > 1 ? L" " : L"") + Quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessAsUserW(primary, argv[1], &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process))
    {
        std::fprintf(stderr, "run_limited: cannot start the program (error %lu)\n", GetLastError());
        return 125;
    }
    CloseHandle(primary);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
