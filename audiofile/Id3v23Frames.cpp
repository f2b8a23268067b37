/*
 * Sets an ID3v2 tag's properties, then moves each text frame that saving as 2.3 would drop or
 * shorten into TXXX frames named after its properties. keptWhole decides frame by frame;
 * setId3v23Properties gathers the frames first and removes and replaces them only afterwards, so
 * frameList is not changed while it is walked.
 */
#include "audiofile/Id3v23Frames.h"

#include <taglib/textidentificationframe.h>

#include <vector>

namespace
{
// Frames saved as 2.3 with everything they hold: a date only in the shapes 2.3's own fields
// take (a year; a day; a day and minute).
bool keptWhole (const TagLib::ID3v2::TextIdentificationFrame& frame)
{
    const auto id = frame.frameID();
    for (const char* dropped : { "TMOO", "TDRL", "TDTG", "TPRO", "TIPL", "TMCL" })
        if (id == dropped)
            return false;
    if (id != "TDRC" && id != "TDOR")
        return true;
    // 4 is a bare year; TDRC also keeps "yyyy-MM-dd" (10) and "yyyy-MM-ddTHH:mm" (16); TDOR keeps
    // only a year.
    const auto fits = [&id] (unsigned length) { return length == 4 || (id == "TDRC" && (length == 10 || length == 16)); };
    for (const auto& value : frame.asProperties())
        for (const auto& s : value.second)
            if (! fits (s.size()))
                return false;
    return true;
}
} // namespace

void setId3v23Properties (TagLib::ID3v2::Tag& tag, const TagLib::PropertyMap& properties)
{
    tag.setProperties (properties);
    std::vector<TagLib::ID3v2::TextIdentificationFrame*> moved;
    for (auto* frame : tag.frameList())
        if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*> (frame))
            if (! dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*> (frame) && ! keptWhole (*text))
                moved.push_back (text);
    for (auto* frame : moved)
    {
        const auto held = frame->asProperties();
        tag.removeFrame (frame);  // deletes it
        // Each property the frame held becomes its own TXXX frame in UTF-8.
        for (const auto& [key, values] : held)
            tag.addFrame (new TagLib::ID3v2::UserTextIdentificationFrame (key, values, TagLib::String::UTF8));
    }
}
