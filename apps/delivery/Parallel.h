#pragma once

#include <functional>

// Runs work(0) ... work(count - 1), at most `jobs` at a time, each on a thread of
// its own; returns when all are done.
void forEachInParallel (int count, int jobs, const std::function<void (int index)>& work);
