// Runs the editor's update request once, on this thread, and says whether the answer was
// "update available" (status 202). The Windows checks point it at HTTPS servers on the
// loopback address to show that the request verifies the server's certificate.
//
//   velmor_update_probe <url> [--trust <certificate.der>]
//
// --trust first adds the certificate to the machine's trusted root certificates. Only for a
// throw-away Wine prefix.
#include "editor/UpdateCheck.h"

#include <juce_core/juce_core.h>

#include <windows.h>
#include <wincrypt.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

int main (int argc, char** argv)
{
    if (argc != 2 && ! (argc == 4 && std::strcmp (argv[2], "--trust") == 0))
    {
        std::fprintf (stderr, "usage: velmor_update_probe <url> [--trust <certificate.der>]\n");
        return 2;
    }

    if (argc == 4)
    {
        juce::MemoryBlock der;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]).loadFileAsData (der)
            || ! CertAddEncodedCertificateToSystemStoreW (L"Root", static_cast<const BYTE*> (der.getData()),
                                                          (DWORD) der.getSize()))
        {
            std::fprintf (stderr, "velmor_update_probe: can not trust %s (error %lu)\n", argv[3], GetLastError());
            return 2;
        }
    }

    auto flag = std::make_shared<std::atomic<bool>> (false);
    checkForUpdate (juce::String (argv[1]), flag);
    std::printf ("update available: %s\n", flag->load() ? "yes" : "no");
    return 0;
}
