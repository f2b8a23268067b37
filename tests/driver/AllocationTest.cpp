// Counts heap allocations made while processBlock runs. This executable
// replaces the global allocation functions, so it holds this test alone.

#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> allocations { 0 };

void noteAllocation()
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// The C allocator is interposed (glibc exports its own as __libc_*): JUCE's HeapBlock
// (inside AudioBuffer) calls malloc directly, and operator new reaches it too.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) { noteAllocation(); return __libc_malloc (size); }
void* calloc (std::size_t n, std::size_t size) { noteAllocation(); return __libc_calloc (n, size); }
void* realloc (void* p, std::size_t size) { noteAllocation(); return __libc_realloc (p, size); }
void* memalign (std::size_t a, std::size_t size) { noteAllocation(); return __libc_memalign (a, size); }
void* aligned_alloc (std::size_t a, std::size_t size) { noteAllocation(); return __libc_memalign (a, size); }
int posix_memalign (void** out, std::size_t a, std::size_t size)
{
    noteAllocation();
    *out = __libc_memalign (a, size);
    return *out != nullptr ? 0 : 12;
}
void free (void* p) { __libc_free (p); }
}

namespace
{

long allocationsDuring (ProcessorRig& rig, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    allocations = 0;
    counting = true;
    rig.proc->processBlock (buffer, midi);
    counting = false;
    return allocations.load();
}

} // namespace

TEST (RealTime, NoHeapAllocationInProcessBlock)
{
    std::vector<int> sizes;
    for (int n = 1; n <= 64; ++n)
        sizes.push_back (n);
    for (int n : { 100, 127, 128, 255, 256, 441, 480, 512, 1000, 1023, 1024, 2047, 2048, 3000, 4095, 4096 })
        sizes.push_back (n);

    for (int channels : { 1, 2 })
    {
        ProcessorRig rig;
        rig.configure (channels, 48000.0, 4096);
        rig.setLevel (1.0f);
        juce::AudioBuffer<float> buffer (channels, 4096);

        for (int combo = 0; combo < 16; ++combo)
        {
            rig.setSwitches (combo & 1, combo & 2, combo & 4, combo & 8);
            for (int n : sizes)
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, n);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < n; ++i)
                        block.setSample (c, i, 0.9f * std::sin (0.01f * (float) (i + c)));
                ASSERT_EQ (allocationsDuring (rig, block), 0) << channels << "ch combo " << combo << " n " << n;
            }
        }
    }
}

TEST (RealTime, OversizedBlockGrowsTheWorkBufferOnce)
{
    ProcessorRig rig;
    rig.configure (2, 48000.0, 256);
    juce::AudioBuffer<float> big (2, 1024);
    big.clear();

    // The first oversized block grows the work buffer (and proves the count
    // sees the framework's allocations); after that, nothing.
    EXPECT_GE (allocationsDuring (rig, big), 1);
    EXPECT_EQ (allocationsDuring (rig, big), 0);
    juce::AudioBuffer<float> small (big.getArrayOfWritePointers(), 2, 256);
    EXPECT_EQ (allocationsDuring (rig, small), 0);
    EXPECT_EQ (allocationsDuring (rig, big), 0);
}
