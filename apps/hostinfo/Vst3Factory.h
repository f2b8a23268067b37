#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The class list of a VST3 module, read straight from its factory as a host does.
struct Vst3ClassEntry
{
    std::array<std::uint8_t, 16> classId {};
    std::string category, name, subCategories, vendor, version, sdkVersion;
    std::int32_t cardinality = 0;
    std::uint32_t classFlags = 0;

    // The same class as getClassInfoUnicode gives it (UTF-8 here); empty when it does not answer.
    bool hasUnicodeInfo = false;
    std::string unicodeName, unicodeSubCategories, unicodeVendor, unicodeVersion;

    // A compatibility class's list of older classes its module replaces, as the module wrote it;
    // otherwise, or when it can not be read, empty with the reason in compatibilityError.
    std::string compatibilityJson, compatibilityError;
};

struct Vst3FactoryInfo
{
    bool loaded = false;
    std::string error;
    std::string vendor, url, email;
    std::int32_t flags = 0;
    std::vector<Vst3ClassEntry> classes;
};

// Loads the bundle's module (Vst3ModuleLibrary.h), reads its factory and unloads it.
Vst3FactoryInfo readVst3Factory (const std::string& bundlePath);

// A class ID as the SDK writes it on this platform (32 hex digits; GUID field order on Windows).
std::string classIdToString (const std::array<std::uint8_t, 16>& id);
