#include "editor/UpdateCheck.h"

#include "editor/AboutDialog.h"

#include <dlfcn.h>

#include <system_error>
#include <thread>

// Notes on the detached thread and JUCE's curl client (juce_curl_Network.cpp, JUCE 7.0.5):
// - Every WebInputStream owns its own curl multi and easy handles and frees them itself; there
//   is no shared session, no JUCE singleton, and JUCE never calls curl_global_cleanup, so no
//   teardown in JUCE's shutdown (nor the message manager going away) pulls anything from
//   under a request in flight. The thread touches no JUCE singleton or message-thread object.
// - A request cannot hang on: the 3 s connection timeout, and JUCE's low-speed limit (under
//   100 bytes/s for 3 s aborts the transfer), bound the thread's life to a few seconds.
// - What can still go wrong is the host unloading the plug-in module while a thread runs its
//   code: the thread would return into unmapped memory. So the first check pins this module
//   (RTLD_NODELETE): the host's unload then leaves the code mapped until the process ends.
// - At process exit the thread is simply abandoned mid-request; exit does not wait for it and
//   it writes nothing but the flag, whose memory the thread co-owns.

namespace
{

constexpr bool isHttpsOrEmpty (const char* url)
{
    if (url[0] == '\0')
        return true;

    const char prefix[] = "https://";

    for (int i = 0; prefix[i] != '\0'; ++i)
        if (url[i] != prefix[i])
            return false;

    return true;
}

static_assert (isHttpsOrEmpty (VELMOR_UPDATE_ENDPOINT), "the update endpoint must use https");

juce::String& updateEndpoint()
{
    static juce::String endpoint (VELMOR_UPDATE_ENDPOINT);
    return endpoint;
}

void pinThisModule()
{
    static bool pinned = false;

    if (pinned)
        return;

    pinned = true;
    Dl_info info {};

    if (dladdr (reinterpret_cast<void*> (&pinThisModule), &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

} // namespace

juce::String makeUpdateRequestUrl (const juce::String& endpoint)
{
    if (endpoint.isEmpty())
        return {};

    return endpoint + "velmor_update.php?v=" + velmorVersionText();
}

void setUpdateEndpointForTesting (const juce::String& endpoint)
{
    updateEndpoint() = endpoint;
}

void checkForUpdate (const juce::String& requestUrl, const std::shared_ptr<std::atomic<bool>>& flag)
{
    juce::StringPairArray responseHeaders;
    int statusCode = 0;

    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (3000)
                             .withNumRedirectsToFollow (5)
                             .withResponseHeaders (&responseHeaders)
                             .withStatusCode (&statusCode);

    // The body is never read; only the status counts.
    const auto stream = juce::URL (requestUrl).createInputStream (options);

    if (stream != nullptr && statusCode == 202)
        flag->store (true);
}

void startUpdateCheck (std::shared_ptr<std::atomic<bool>> flag)
{
    const auto requestUrl = makeUpdateRequestUrl (updateEndpoint());

    if (requestUrl.isEmpty() || flag == nullptr)
        return;

    pinThisModule();

    // std::thread reports a refused thread only by throwing; the check is then skipped.
    try
    {
        std::thread ([requestUrl, flag = std::move (flag)] { checkForUpdate (requestUrl, flag); }).detach();
    }
    catch (const std::system_error&)
    {
    }
}
