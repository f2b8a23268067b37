#include "editor/UpdateCheckThreads.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

bool UpdateCheckCancel::attach (juce::WebInputStream& s)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (cancelled)
        return false;

    stream = &s;
    return true;
}

void UpdateCheckCancel::detach()
{
    const std::lock_guard<std::mutex> guard (lock);
    stream = nullptr;
}

void UpdateCheckCancel::cancel()
{
    // The check's thread never takes this lock while inside the stream, so holding it across
    // the stream's own cancel cannot deadlock; it keeps the stream from going away meanwhile.
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;

    if (stream != nullptr)
        stream->cancel();
}

namespace
{
struct RunningCheck
{
    std::thread thread;
    std::shared_ptr<UpdateCheckCancel> cancel;
    std::shared_ptr<std::atomic<bool>> done;
};

class UpdateCheckThreads
{
public:
    ~UpdateCheckThreads() { finishAll(); }

    bool start (std::function<void (UpdateCheckCancel&)> check)
    {
        joinFinished();

        // Room first: once the thread runs, storing it must not fail.
        {
            const std::lock_guard<std::mutex> guard (lock);
            checks.reserve (checks.size() + 1);
        }

        RunningCheck running { {}, std::make_shared<UpdateCheckCancel>(), std::make_shared<std::atomic<bool>> (false) };

        // std::thread reports a refused thread only by throwing.
        try
        {
            running.thread = std::thread ([check = std::move (check), cancel = running.cancel, done = running.done]
                                          {
                                              check (*cancel);
                                              done->store (true);
                                          });
        }
        catch (const std::system_error&)
        {
            return false;
        }

        const std::lock_guard<std::mutex> guard (lock);
        checks.push_back (std::move (running));
        return true;
    }

    void finishAll()
    {
        auto taken = takeIf ([] (const RunningCheck&) { return true; });

        for (const auto& c : taken)
            c.cancel->cancel();

        joinAll (std::move (taken));
    }

    int outstanding()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return static_cast<int> (checks.size());
    }

private:
    void joinFinished() { joinAll (takeIf ([] (const RunningCheck& c) { return c.done->load(); })); }

    template <typename Predicate>
    std::vector<RunningCheck> takeIf (Predicate shouldTake)
    {
        std::vector<RunningCheck> taken, kept;
        const std::lock_guard<std::mutex> guard (lock);

        for (auto& c : checks)
            (shouldTake (c) ? taken : kept).push_back (std::move (c));

        checks = std::move (kept);
        return taken;
    }

    static void joinAll (std::vector<RunningCheck> taken)
    {
        for (auto& c : taken)
            if (c.thread.joinable())
                c.thread.join();
    }

    std::mutex lock;
    std::vector<RunningCheck> checks;
};

// Destroyed with the module (unload or process exit), after JUCE's shutdown had its chance.
UpdateCheckThreads& threads()
{
    static UpdateCheckThreads instance;
    return instance;
}

// JUCE deletes these when its last user shuts it down, on the message thread.
class FinishChecksAtShutdown : public juce::DeletedAtShutdown
{
public:
    ~FinishChecksAtShutdown() override
    {
        finishUpdateCheckThreads();
        clearSingletonInstance();
    }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (FinishChecksAtShutdown)
};

JUCE_IMPLEMENT_SINGLETON (FinishChecksAtShutdown)
} // namespace

bool runUpdateCheckThread (std::function<void (UpdateCheckCancel&)> check)
{
    FinishChecksAtShutdown::getInstance();
    return threads().start (std::move (check));
}

void finishUpdateCheckThreads()
{
    threads().finishAll();
}

int updateCheckThreadsOutstanding()
{
    return threads().outstanding();
}
