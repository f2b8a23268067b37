// Holds a module loaded, as an audio host holds a plug-in it uses: loads the file named first,
// says so, and keeps it until the given number of seconds has passed (or it is ended). The
// installer checks use it to see that a plug-in in use is neither replaced nor removed.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    if (count != 3)
    {
        std::fprintf (stderr, "usage: velmor_module_holder <module> <seconds>\n");
        return 2;
    }

    const auto module = LoadLibraryW (arguments[1]);
    if (module == nullptr)
    {
        std::printf ("not loaded: error %lu\n", GetLastError());
        return 1;
    }

    std::printf ("loaded\n");
    std::fflush (stdout);
    Sleep (static_cast<DWORD> (std::wcstoul (arguments[2], nullptr, 10)) * 1000);
    FreeLibrary (module);
    LocalFree (arguments);
    return 0;
}
