/*
 * Hands audio from the caller's thread to one worker through a ring of numChunks fixed chunks.
 * add() copies into the chunk at filling and publishes it when it is full. run() consumes chunks
 * in order from nextToConsume, and readyCount, guarded by the mutex, counts those handed over.
 * finish() publishes any partial chunk, sets stopping and joins, so the consumer sees every frame
 * added before it.
 */
#include "MeasuringThread.h"

#include <algorithm>
#include <cstring>

MeasuringThread::MeasuringThread (int channels, Consumer consumer)
    : numChannels (channels), consume (std::move (consumer)), chunks ((size_t) numChunks)
{
    for (auto& c : chunks)
        c.data.assign ((size_t) channels, std::vector<float> ((size_t) chunkFrames));
    consumerPointers.resize ((size_t) channels);
    worker = std::thread ([this] { run(); });
}

MeasuringThread::~MeasuringThread() { finish(); }

void MeasuringThread::add (const float* const* channels, int numSamples)
{
    int done = 0;
    while (done < numSamples)
    {
        auto& c = chunks[(size_t) filling];
        const int n = std::min (numSamples - done, chunkFrames - c.frames);
        for (int ch = 0; ch < numChannels; ++ch)
            std::memcpy (c.data[(size_t) ch].data() + c.frames, channels[ch] + done, sizeof (float) * (size_t) n);
        c.frames += n;
        done += n;
        // A full chunk is published at once, so one add() longer than a chunk can block several
        // times.
        if (c.frames == chunkFrames)
            publishFilling();
    }
}

void MeasuringThread::publishFilling()
{
    std::unique_lock<std::mutex> l (lock);
    ++readyCount;
    changed.notify_all();
    // The next chunk to fill must be free: wait while every chunk is handed over.
    changed.wait (l, [this] { return readyCount < numChunks; });
    filling = (filling + 1) % numChunks;
}

void MeasuringThread::run()
{
    // Nothing is allocated on this thread (its allocations would open a heap arena of its own).
    auto& ptrs = consumerPointers;
    for (;;)
    {
        int index;
        {
            std::unique_lock<std::mutex> l (lock);
            // After stopping is set, the worker still drains every ready chunk and returns only
            // once readyCount reaches zero.
            changed.wait (l, [this] { return readyCount > 0 || stopping; });
            if (readyCount == 0)
                return;
            index = nextToConsume;
        }

        auto& c = chunks[(size_t) index];
        for (int ch = 0; ch < numChannels; ++ch)
            ptrs[(size_t) ch] = c.data[(size_t) ch].data();
        consume (ptrs.data(), c.frames);
        // The frame count is cleared before the chunk is released under the lock, so add() starts
        // the reused chunk empty.
        c.frames = 0;

        std::lock_guard<std::mutex> l (lock);
        nextToConsume = (nextToConsume + 1) % numChunks;
        --readyCount;
        changed.notify_all();
    }
}

void MeasuringThread::finish()
{
    // A second call, including the destructor's, does nothing once the thread has been joined.
    if (! worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> l (lock);
        if (chunks[(size_t) filling].frames > 0)
        {
            ++readyCount;  // the consumer is at most numChunks-1 behind, so this slot is not in use
            filling = (filling + 1) % numChunks;
        }
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}
