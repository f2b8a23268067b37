#include "ModuleFile.h"
#include "Vst3ModuleLibrary.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

// UTF-8 into a path: on Windows a plain std::string would be read in the ANSI code page.
fs::path pathOf (const std::string& utf8) { return fs::u8path (utf8); }

std::uint32_t littleEndian (const unsigned char* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

// The first bytes of a file, enough for either header; false when it can not be opened.
bool readHead (const fs::path& file, std::string& head)
{
#if defined(_WIN32)
    FILE* f = _wfopen (file.c_str(), L"rb");
#else
    FILE* f = std::fopen (file.c_str(), "rb");
#endif
    if (f == nullptr)
        return false;

    head.assign (4096, '\0');
    head.resize (std::fread (head.data(), 1, head.size(), f));
    std::fclose (f);
    return true;
}
} // namespace

const char* loadableModuleKind()
{
#if defined(_WIN32)
    return "64-bit Windows";
#else
    return "64-bit Linux";
#endif
}

bool isLoadableModuleHeader (const unsigned char* bytes, std::size_t size)
{
#if defined(_WIN32)
    // DOS stub "MZ", the offset of the PE header at 0x3C, then "PE\0\0", the machine and, after
    // the file header, the optional header's magic (0x20B: PE32+).
    if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        return false;

    const auto pe = static_cast<std::size_t> (littleEndian (bytes + 0x3C, 4));
    if (pe > size || size - pe < 26)
        return false;

    const auto* header = bytes + pe;
    constexpr std::uint32_t machineAmd64 = 0x8664, pe32Plus = 0x20B;
    return header[0] == 'P' && header[1] == 'E' && header[2] == 0 && header[3] == 0
           && littleEndian (header + 4, 2) == machineAmd64 && littleEndian (header + 24, 2) == pe32Plus;
#else
    // "\x7F" "ELF", class 2 (64-bit), data 1 (little-endian), then e_machine at 18.
    if (size < 20 || bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F' || bytes[4] != 2
        || bytes[5] != 1)
        return false;

 #if defined(__x86_64__)
    return littleEndian (bytes + 18, 2) == 62;
 #elif defined(__aarch64__)
    return littleEndian (bytes + 18, 2) == 183;
 #else
    return true;
 #endif
#endif
}

std::string vst3BundleProblem (const std::string& bundlePath)
{
    std::error_code error;
    const auto bundle = pathOf (bundlePath);
    const auto bundleStatus = fs::status (bundle, error);

    if (! fs::exists (bundleStatus))
        return "there is no VST3 bundle at " + bundlePath;

    if (! fs::is_directory (bundleStatus))
        return bundlePath + " is a file, not a VST3 bundle (a bundle is a folder)";

    const auto module = vst3ModulePath (bundlePath);
    const auto moduleStatus = fs::status (pathOf (module), error);

    if (! fs::exists (moduleStatus))
        return "the bundle has no module for this system: " + module + " is missing";

    // A FIFO would block the loader and a device would be read forever: only a regular file is a module.
    if (! fs::is_regular_file (moduleStatus))
        return module + " is not a regular file";

    std::string head;
    if (! readHead (pathOf (module), head))
        return module + " can not be opened for reading";

    if (! isLoadableModuleHeader (reinterpret_cast<const unsigned char*> (head.data()), head.size()))
        return module + " is not a " + loadableModuleKind() + " module";

    return {};
}
