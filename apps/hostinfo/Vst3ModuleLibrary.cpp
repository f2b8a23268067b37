/*
 * Loads the module inside a VST3 bundle with the system loader and drives its entry and exit
 * functions. The constructor checks the bundle with vst3BundleProblem, then loads the module at
 * vst3ModulePath, keeping a message in error when either step fails. symbol looks up exports,
 * enter calls the platform's entry function only when an exit function also exists, and the
 * destructor calls that exit function only after a successful enter, then unloads the module.
 */
#include "Vst3ModuleLibrary.h"
#include "ModuleFile.h"

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace
{
#if defined (_WIN32)
// The module's place inside a bundle and the names of its entry and exit functions differ by
// system; vst3ModulePath and enter take them from here.
constexpr const char* moduleFolder = "\\Contents\\x86_64-win\\";
constexpr const char* moduleSuffix = ".vst3";
constexpr const char* entryName = "InitDll";
constexpr const char* exitName = "ExitDll";
#else
constexpr const char* moduleFolder = "/Contents/x86_64-linux/";
constexpr const char* moduleSuffix = ".so";
constexpr const char* entryName = "ModuleEntry";
constexpr const char* exitName = "ModuleExit";
#endif

bool isSeparator (char c)
{
#if defined (_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

#if defined (_WIN32)
std::wstring toWide (const std::string& utf8)
{
    const int length = MultiByteToWideChar (CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    // length counts the terminating zero, so "ab" gives 3 and resize leaves 2; when conversion
    // fails a single zero is made and resized away, giving an empty string.
    std::wstring wide (length > 0 ? (size_t) length : 1u, L'\0');
    if (length > 0)
        MultiByteToWideChar (CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
    wide.resize (wide.size() - 1);
    return wide;
}

// The system's text for an error code, its "%1" filled with the file it is about.
std::string errorText (DWORD code, const std::string& file)
{
    wchar_t* text = nullptr;
    // The system allocates text and writes its address through the cast pointer, freed below with
    // LocalFree; inserts are left alone so %1 stays in the text for the file name.
    FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                    code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    std::string result = "error " + std::to_string (code);

    if (text != nullptr)
    {
        const int length = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string utf8 (length > 0 ? (size_t) length : 1u, '\0');
        WideCharToMultiByte (CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
        utf8.resize (utf8.size() - 1);
        // System messages end in a line break, trimmed here along with trailing spaces.
        while (! utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
            utf8.pop_back();
        // Only the first %1 is replaced.
        if (const auto insert = utf8.find ("%1"); insert != std::string::npos)
            utf8.replace (insert, 2, file);
        result += ": " + utf8;
        LocalFree (text);
    }

    return result;
}
#endif
} // namespace

// For "/x/Plug.vst3/" the trailing separator is dropped, the stem is "Plug", and on Linux the
// result is "/x/Plug.vst3/Contents/x86_64-linux/Plug.so"; the stem is cut at the last ".vst3", so
// anything after it goes too.
std::string vst3ModulePath (const std::string& bundlePath)
{
    auto name = bundlePath;
    while (! name.empty() && isSeparator (name.back()))
        name.pop_back();

    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (isSeparator (name[i]))
            start = i + 1;

    auto stem = name.substr (start);
    if (const auto dot = stem.rfind (".vst3"); dot != std::string::npos)
        stem = stem.substr (0, dot);

    return name + moduleFolder + stem + moduleSuffix;
}

Vst3ModuleLibrary::Vst3ModuleLibrary (const std::string& bundlePath)
{
    // A bundle problem is reported before the loader is tried, leaving handle null.
    error = vst3BundleProblem (bundlePath);
    if (! error.empty())
        return;

    const auto path = vst3ModulePath (bundlePath);

#if defined (_WIN32)
    // No "insert the disk" or missing-DLL boxes: a host reports the failure and carries on.
    const auto previousMode = SetErrorMode (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    handle = LoadLibraryW (toWide (path).c_str());
    // The load's error code is read before the old error mode is restored, so it is not
    // overwritten.
    const auto code = GetLastError();
    SetErrorMode (previousMode);

    // A wrong binary format gets the same sentence as a wrong header in vst3BundleProblem.
    if (handle == nullptr)
        error = code == ERROR_BAD_EXE_FORMAT ? path + " is not a " + loadableModuleKind() + " module"
                                             : "Windows can not load " + path + ": " + errorText (code, path);
#else
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // later call; RTLD_LOCAL keeps the module's symbols out of later lookups by other libraries.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        error = dlerror();
#endif
}

Vst3ModuleLibrary::~Vst3ModuleLibrary()
{
    if (handle == nullptr)
        return;

    // The exit function runs only after a successful enter, and before the library is unloaded.
    if (entered)
        if (auto exitFn = reinterpret_cast<bool (*)()> (symbol (exitName)))
            exitFn();

#if defined (_WIN32)
    FreeLibrary (static_cast<HMODULE> (handle));
#else
    dlclose (handle);
#endif
}

void* Vst3ModuleLibrary::symbol (const char* name) const
{
    if (handle == nullptr)
        return nullptr;

#if defined (_WIN32)
    return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name));
#else
    return dlsym (handle, name);
#endif
}

bool Vst3ModuleLibrary::enter()
{
    // Without an exit function the entry is never called, so a module that was entered can always
    // be exited.
    if (symbol (exitName) == nullptr)
        return false;

#if defined (_WIN32)
    auto entry = reinterpret_cast<bool (*)()> (symbol (entryName));
    entered = entry != nullptr && entry();
#else
    auto entry = reinterpret_cast<bool (*) (void*)> (symbol (entryName));
    // On Linux the entry function takes the library handle; on Windows it takes nothing.
    entered = entry != nullptr && entry (handle);
#endif
    return entered;
}
