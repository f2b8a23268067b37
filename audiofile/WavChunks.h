#pragma once

#include <taglib/infotag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include <string>
#include <vector>

// The RIFF INFO fields beyond the seven TagLib sets (title, artist, album, comment, genre,
// year, track), under the names the readers of INFO know: IMUS composer, ICOP copyright,
// ISTD (production studio) the organisation, ICRD the whole date rather than its year, and
// IPRT the track as "number/total", track 0 included.
void setInfoFields (TagLib::RIFF::Info::Tag&, const TagLib::PropertyMap&);

// A WAV file whose other chunks can be read and added: TagLib keeps them protected.
class WavChunkFile : public TagLib::RIFF::WAV::File
{
public:
    explicit WavChunkFile (const std::string& path) : TagLib::RIFF::WAV::File (path.c_str(), false) {}

    // The body of the first LIST chunk of the given type ("adtl": the cue points' labels,
    // notes and labelled texts), from the type on; empty when there is none.
    std::vector<char> listChunk (const char* type);
    // Adds a LIST chunk with this body, written by the next save().
    void addListChunk (const std::vector<char>& body);
};

// Converts the sample lengths of an adtl chunk's labelled texts (ltxt) by `ratio` (the
// output's rate over the input's), as the cue positions are.
void convertCueLabelLengths (std::vector<char>& adtl, double ratio);
