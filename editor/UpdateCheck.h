#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

class UpdateCheckCancel;

// Asks the maker's update endpoint once, on a thread of its own that the caller never waits
// for, whether a newer version exists; status 202 sets the flag, anything else (or no answer)
// leaves it alone. The thread holds its own share of the flag and nothing of the editor, so it
// may outlive the editor; the plug-in's shutdown cancels and joins it (UpdateCheckThreads.h).
// Message thread. If no thread can be started the check is skipped.
void startUpdateCheck (std::shared_ptr<std::atomic<bool>> flag);

// The request itself, run on the calling thread: one GET of requestUrl.
void checkForUpdate (const juce::String& requestUrl, const std::shared_ptr<std::atomic<bool>>& flag);
void checkForUpdate (const juce::String& requestUrl, const std::shared_ptr<std::atomic<bool>>& flag,
                     UpdateCheckCancel& cancel);

// endpoint + "velmor_update.php?v=" + version; empty when the endpoint is empty.
juce::String makeUpdateRequestUrl (const juce::String& endpoint);

// Points every later check of this process at another endpoint (a loopback server in tests).
// Message thread; production code never calls it.
void setUpdateEndpointForTesting (const juce::String& endpoint);
