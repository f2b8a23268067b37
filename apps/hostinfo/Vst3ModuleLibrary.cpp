#include "Vst3ModuleLibrary.h"

#include <cerrno>
#include <cstring>

#if defined (_WIN32)
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <sys/stat.h>
#endif

namespace
{
#if defined (_WIN32)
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
    std::wstring wide (length > 0 ? (size_t) length : 1u, L'\0');
    if (length > 0)
        MultiByteToWideChar (CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
    wide.resize (wide.size() - 1);
    return wide;
}

std::string lastErrorText()
{
    const auto code = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                    code, 0, reinterpret_cast<wchar_t*> (&text), 0, nullptr);
    std::string result = "error " + std::to_string (code);

    if (text != nullptr)
    {
        const int length = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        std::string utf8 (length > 0 ? (size_t) length : 1u, '\0');
        WideCharToMultiByte (CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
        utf8.resize (utf8.size() - 1);
        while (! utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' '))
            utf8.pop_back();
        result += ": " + utf8;
        LocalFree (text);
    }

    return result;
}
#endif
} // namespace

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
    const auto path = vst3ModulePath (bundlePath);

#if ! defined (_WIN32)
    // dlopen would block on a FIFO and read a device forever: only a regular file is a module.
    struct stat st {};
    if (::stat (path.c_str(), &st) != 0)
    {
        error = path + ": " + std::strerror (errno);
        return;
    }
    if ((st.st_mode & S_IFMT) != S_IFREG)
    {
        error = path + " is not a regular file";
        return;
    }
#endif

#if defined (_WIN32)
    handle = LoadLibraryW (toWide (path).c_str());
    if (handle == nullptr)
        error = path + ": " + lastErrorText();
#else
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        error = dlerror();
#endif
}

Vst3ModuleLibrary::~Vst3ModuleLibrary()
{
    if (handle == nullptr)
        return;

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
    if (symbol (exitName) == nullptr)
        return false;

#if defined (_WIN32)
    auto entry = reinterpret_cast<bool (*)()> (symbol (entryName));
    entered = entry != nullptr && entry();
#else
    auto entry = reinterpret_cast<bool (*) (void*)> (symbol (entryName));
    entered = entry != nullptr && entry (handle);
#endif
    return entered;
}
