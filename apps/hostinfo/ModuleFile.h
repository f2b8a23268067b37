#pragma once

#include <cstddef>
#include <string>

// Why a VST3 bundle can not be loaded here, found before the system loader is asked, so that each
// case gets its own sentence instead of the loader's numbered error: no bundle at that path, a
// bundle without its module, or a module that is not a 64-bit binary for this system.
//
// Paths are UTF-8 on every platform.

// One sentence naming the problem, or empty when the module is worth handing to the loader.
std::string vst3BundleProblem (const std::string& bundlePath);

// Whether the first bytes of a file are the header of a module this process can load: a 64-bit
// PE image for x86-64 on Windows, a 64-bit ELF object for this processor elsewhere.
bool isLoadableModuleHeader (const unsigned char* bytes, std::size_t size);

// What the system calls such a module, for messages: "64-bit Windows" or "64-bit Linux".
const char* loadableModuleKind();
