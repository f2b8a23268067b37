#include "editor/UpdateCheck.h"

#include "editor/AboutDialog.h"

#include "editor/UpdateCheckThreads.h"

// Notes on the check's thread and JUCE's curl client (juce_curl_Network.cpp, JUCE 7.0.5):
// - Every WebInputStream owns its own curl multi and easy handles and frees them itself; there
//   is no shared session and no JUCE singleton involved. The thread touches nothing but its
//   URL, its stream and the flag.
// - A request cannot hang on: the 3 s connection timeout, and JUCE's low-speed limit (under
//   100 bytes/s for 3 s aborts the transfer), bound the thread's life to a few seconds; and
//   the stream's cancel() ends the wait within one poll of the socket (at most about 1 s).
// - Nobody who starts the thread waits for it, but the plug-in's shutdown does (see
//   UpdateCheckThreads.h): left running, it crashed processes that exit right after closing an
//   editor, inside the TLS libraries' finalisers.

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
    UpdateCheckCancel neverCancelled;
    checkForUpdate (requestUrl, flag, neverCancelled);
}

void checkForUpdate (const juce::String& requestUrl, const std::shared_ptr<std::atomic<bool>>& flag,
                     UpdateCheckCancel& cancel)
{
    juce::WebInputStream stream (juce::URL (requestUrl), false);
    stream.withConnectionTimeout (3000).withNumRedirectsToFollow (5);

    if (! cancel.attach (stream))
        return;

    const bool connected = stream.connect (nullptr);
    cancel.detach();

    // The body is never read; only the status counts.
    if (connected && ! stream.isError() && stream.getStatusCode() == 202)
        flag->store (true);
}

void startUpdateCheck (std::shared_ptr<std::atomic<bool>> flag)
{
    const auto requestUrl = makeUpdateRequestUrl (updateEndpoint());

    if (requestUrl.isEmpty() || flag == nullptr)
        return;

    // If no thread can be started the check is skipped.
    runUpdateCheckThread ([requestUrl, flag = std::move (flag)] (UpdateCheckCancel& cancel)
                          { checkForUpdate (requestUrl, flag, cancel); });
}
