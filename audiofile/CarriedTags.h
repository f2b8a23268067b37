#pragma once

#include <sndfile.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The broadcast chunk and the cue points as libsndfile hands them over, with room for a long
// coding history (libsndfile takes a chunk smaller than its own 16 KiB one) and many cue points.
typedef SF_BROADCAST_INFO_VAR (16000) BroadcastChunk;
typedef SF_CUES_VAR (1024) CuePoints;

struct TagPicture
{
    std::string mimeType, description;
    int type = 3;  // the picture's role, as FLAC and ID3v2 number them (3: front cover)
    std::vector<char> data;
};

// What an input file says about itself besides its samples, for the output to carry:
// its text tags (Vorbis comments, ID3v2 frames, RIFF INFO, under TagLib's common names),
// cover art, and a broadcast WAV's bext chunk and cue points. Gain tags (ReplayGain,
// R128_*, iTunNORM) are left out: they describe the input's loudness, which the render
// changes.
struct CarriedTags
{
    std::vector<std::pair<std::string, std::vector<std::string>>> properties;
    std::vector<TagPicture> pictures;
    std::unique_ptr<BroadcastChunk> broadcast;
    std::unique_ptr<CuePoints> cues;
    std::vector<char> cueLabels;  // a WAV's LIST/adtl chunk as it stands: the cue points' labels and notes
    double sampleRate = 0.0;   // the input's: the time reference and cue positions count at it
    int droppedGainTags = 0;   // gain tags the input held and the output goes without
    // What of the input's tags the output goes without, and why, each as the report says it:
    // a value cut where the input's own comment held a NUL, a tag or picture too big for the
    // output's container.
    std::vector<std::string> leftOut;

    bool empty() const { return properties.empty() && pictures.empty() && ! broadcast && ! cues; }
};

// Reads the input's tags with TagLib and its bext and cue chunks with libsndfile. What cannot
// be read is simply not carried: a file without readable tags is not an error.
CarriedTags readCarriedTags (const std::string& path, double sampleRate);

// The chunks as an output at `outputRate` holds them: the time reference and the cue positions
// converted from the input's rate, rounded to the nearest sample.
void convertChunkPositions (CarriedTags&, double outputRate);

// The loudness fields of the broadcast chunk (EBU Tech 3285 version 2: hundredths of LUFS,
// LU and dBTP); the chunk becomes version 2. A figure with no reading (silence, a file shorter
// than the window) is written as 0x7fff; a NaN one (not measured) keeps the input's field when
// its chunk had loudness fields, else 0x7fff too.
void setBroadcastLoudness (BroadcastChunk&, double integratedLufs, double rangeLu, double truePeakDbtp,
                           double maxMomentaryLufs, double maxShortTermLufs);

// Writes the text tags and pictures onto a finished file of the given format ("wav", "flac",
// "mp3", "ogg", "opus") (TagLib; ID3v2.3 for MP3 and WAV, see Id3v23Frames.h), and a WAV's
// cue labels. fitCarriedTags must have left out first what the format cannot hold. Returns
// an empty string, or what failed.
std::string writeCarriedTags (const std::string& path, const std::string& formatName, const CarriedTags&);
