#pragma once

// Calls run(first, count) for each stretch of samples over which both switch readings hold
// still, in order; the stretches cover 0 .. length - 1 exactly.
template <typename Run>
void forEachSwitchRun (const bool* safe, const bool* monitor, int length, Run&& run) noexcept
{
    for (int first = 0; first < length;)
    {
        int end = first + 1;
        while (end < length && safe[end] == safe[first] && monitor[end] == monitor[first])
            ++end;

        run (first, end - first);
        first = end;
    }
}
