#pragma once

#include <string>

// A VST3 bundle's module opened as a host opens it on this platform:
//   Linux:   <bundle>/Contents/x86_64-linux/<name>.so, dlopen, ModuleEntry/ModuleExit
//   Windows: <bundle>\Contents\x86_64-win\<name>.vst3, LoadLibraryW, InitDll/ExitDll
// The destructor leaves the module (if it was entered) and unloads it.
class Vst3ModuleLibrary
{
public:
    explicit Vst3ModuleLibrary (const std::string& bundlePath);
    ~Vst3ModuleLibrary();

    Vst3ModuleLibrary (const Vst3ModuleLibrary&) = delete;
    Vst3ModuleLibrary& operator= (const Vst3ModuleLibrary&) = delete;

    bool isLoaded() const { return handle != nullptr; }
    const std::string& loadError() const { return error; }

    // An exported function, or null.
    void* symbol (const char* name) const;

    // Calls the module's entry function; false when it is missing or fails.
    bool enter();

private:
    void* handle = nullptr;
    bool entered = false;
    std::string error;
};

// Where the module of a bundle lives on this platform (either separator is accepted).
std::string vst3ModulePath (const std::string& bundlePath);
