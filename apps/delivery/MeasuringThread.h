#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs a measurement beside the processing: blocks handed to add() are copied
// into chunks of a few thousand frames and consumed on a thread of its own, so
// the renderer only pays for the copy. A small fixed number of chunks bounds the
// memory; add() waits when the measurement falls that far behind.
class MeasuringThread
{
public:
    using Consumer = std::function<void (const float* const* channels, int numSamples)>;

    MeasuringThread (int numChannels, Consumer consumer);
    ~MeasuringThread();  // finishes first

    void add (const float* const* channels, int numSamples);

    // Hands over the last partial chunk, waits until all is consumed and stops the thread.
    void finish();

private:
    static constexpr int chunkFrames = 8192;
    static constexpr int numChunks = 4;

    struct Chunk
    {
        std::vector<std::vector<float>> data;
        int frames = 0;
    };

    void run();
    void publishFilling();

    int numChannels;
    Consumer consume;
    std::vector<Chunk> chunks;
    std::vector<const float*> consumerPointers;
    int filling = 0;       // chunk being filled by add(), owned by the caller's thread
    int readyCount = 0;    // chunks handed over, not yet consumed
    int nextToConsume = 0;
    bool stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
};
