#pragma once

// The SDK's headers do not build cleanly under our warning flags.
#if defined(__GNUC__)
 #pragma GCC diagnostic push
 #pragma GCC diagnostic ignored "-Wshadow"
#endif
#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#if defined(__GNUC__)
 #pragma GCC diagnostic pop
#endif

// The VST3 SDK that comes with our framework release (3.7.2) predates the compatibility
// interface (added in SDK 3.7.5), so it is declared here from its published IID and method.
// It sits in our own namespace so that a newer SDK's declaration of the same interface can be
// included beside it without a clash; the two are the same interface to a host.
namespace velmor::vst3
{
// The factory category of a class that implements the interface.
inline constexpr const char* pluginCompatibilityCategory = "Plugin Compatibility Class";

class IPluginCompatibility : public Steinberg::FUnknown
{
public:
    // Writes UTF-8 JSON into the stream: an array of objects, each naming a class of this
    // module ("New") and the 32-hex-digit IDs of older classes it replaces ("Old").
    // kResultTrue when all of it was written.
    virtual Steinberg::tresult PLUGIN_API getCompatibilityJSON (Steinberg::IBStream* stream) = 0;

    static constexpr Steinberg::TUID iid = INLINE_UID (0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
};
} // namespace velmor::vst3
