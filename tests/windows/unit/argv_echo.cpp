// A child for the tests of starting programs on Windows: writes each argument after the first, as
// the C runtime split the command line, to the file that the first names, each ended by a NUL
// byte, in UTF-8; then exits with the status 40 + the number of arguments written. With the one
// argument "--wait" it waits forever instead, for the tests of a time limit.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    if (argc == 2 && std::wstring(argv[1]) == L"--wait")
    {
        Sleep(INFINITE);
        return 4;
    }
    FILE* out = _wfopen(argv[1], L"wb");
    if (out == nullptr)
        return 3;
    for (int i = 2; i < argc; ++i)
    {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<std::size_t>(size), '\0'); // the NUL that ends each
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), size, nullptr, nullptr);
        std::fwrite(utf8.data(), 1, utf8.size(), out);
    }
    std::fclose(out);
    return 40 + argc - 2;
}
