// Prints, for each file named, what Windows shows under Properties > Details: the version
// resource's product, company and version strings and its numeric file version; or that the
// file has none. Reads the resource through the same API Explorer uses (version.dll).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::string utf8 (const wchar_t* text)
{
    const int length = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result (length > 0 ? (size_t) length : 1u, '\0');
    if (length > 0)
        WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize (result.size() - 1);
    return result;
}

std::string stringValue (const std::vector<BYTE>& info, const wchar_t* block, const wchar_t* name)
{
    const auto key = std::wstring (L"\\StringFileInfo\\") + block + L"\\" + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (! VerQueryValueW (info.data(), key.c_str(), reinterpret_cast<void**> (&value), &length) || length == 0)
        return "(none)";
    return utf8 (value);
}

void describe (const wchar_t* file)
{
    DWORD ignored = 0;
    const auto size = GetFileVersionInfoSizeW (file, &ignored);
    std::vector<BYTE> info (size);

    if (size == 0 || ! GetFileVersionInfoW (file, 0, size, info.data()))
    {
        std::printf ("%s: no version resource\n", utf8 (file).c_str());
        return;
    }

    // The first language and code page the resource lists names its string block.
    struct Translation { WORD language, codePage; }* translations = nullptr;
    UINT length = 0;
    wchar_t block[9] = L"040904B0";
    if (VerQueryValueW (info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translations), &length)
        && length >= sizeof (Translation))
        swprintf (block, 9, L"%04X%04X", translations->language, translations->codePage);

    VS_FIXEDFILEINFO* fixed = nullptr;
    std::string numbers = "(none)";
    if (VerQueryValueW (info.data(), L"\\", reinterpret_cast<void**> (&fixed), &length) && fixed != nullptr)
        numbers = std::to_string (HIWORD (fixed->dwFileVersionMS)) + "." + std::to_string (LOWORD (fixed->dwFileVersionMS))
                  + "." + std::to_string (HIWORD (fixed->dwFileVersionLS)) + "." + std::to_string (LOWORD (fixed->dwFileVersionLS));

    std::printf ("%s: product \"%s\", company \"%s\", file version \"%s\" (%s), product version \"%s\"\n",
                 utf8 (file).c_str(), stringValue (info, block, L"ProductName").c_str(),
                 stringValue (info, block, L"CompanyName").c_str(), stringValue (info, block, L"FileVersion").c_str(),
                 numbers.c_str(), stringValue (info, block, L"ProductVersion").c_str());
}
} // namespace

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
        describe (arguments[i]);
    LocalFree (arguments);
    return 0;
}
