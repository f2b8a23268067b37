/*
 * Reads the tracks one after another as a single source. Each track's replay is opened through its
 * job only when the one before it has ended. A read keeps pulling from successive tracks until it
 * is full, the tracks run out or one fails. The first failure is kept and ends every later read.
 */
#pragma once

#include "RenderJob.h"
#include "audiofile/AudioSource.h"
#include "audiofile/InputFile.h"

#include <memory>
#include <string>
#include <vector>

// The tracks' decoded copies read as one signal: every read is filled across the
// boundaries, so the chain sees the same blocks as for the joined file.
class JoinedReplay : public AudioSource
{
public:
    JoinedReplay (const std::vector<std::unique_ptr<RenderJob>>& jobs, int channels, double sampleRateHz, int64_t frames)
        : tracks (jobs), numberOfChannels (channels), rate (sampleRateHz), total (frames) {}

    int numChannels() const override { return numberOfChannels; }
    double sampleRate() const override { return rate; }
    int64_t declaredLength() const override { return total; }
    std::string endError() const override { return failure; }

    // Returns fewer than n frames only at the end of the last track or after a failure; endError()
    // then tells which of the two it was.
    int read (float* const* dest, int n) override
    {
        int done = 0;
        while (done < n && failure.empty())
        {
            if (current == nullptr)
            {
                if (next >= tracks.size())
                    break;
                current.reset();
                if (auto error = tracks[next]->openReplay (currentFile, current); ! error.empty())
                {
                    failure = error;
                    break;
                }
                ++next;
            }
            float* at[2] = { dest[0] + done, dest[numberOfChannels - 1] + done };
            const int got = current->read (at, n - done);
            done += got;
            // A track that yields nothing has ended: its end error, empty on a clean end, becomes
            // the failure, and otherwise the next pass opens the following track.
            if (got == 0)
            {
                failure = current->endError();
                current.reset();
                currentFile.reset();
            }
        }
        return done;
    }

private:
    // Held by reference, so the jobs vector must outlive this source.
    const std::vector<std::unique_ptr<RenderJob>>& tracks;
    int numberOfChannels;
    double rate;
    int64_t total;
    size_t next = 0;
    std::unique_ptr<InputFile> currentFile;  // only when a track has no decoded copy
    std::unique_ptr<AudioSource> current;
    std::string failure;
};
