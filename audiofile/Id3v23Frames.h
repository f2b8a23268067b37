#pragma once

#include <taglib/id3v2tag.h>
#include <taglib/tpropertymap.h>

// MP3 and WAV outputs get ID3v2.3 tags: it is the version every reader of the last twenty
// years reads (Windows' own tag reading and many car and portable players never learnt 2.4),
// and what it lacks is made up for below.
//
// TagLib holds a tag as 2.4 frames and, saving as 2.3, drops the frames 2.3 has no place for
// (TMOO mood, TDRL release date, TDTG tagging date, TPRO produced notice, TIPL and TMCL
// involved people and musicians) and cuts TDOR (original date) to its year and TDRC (date)
// to a year, day-month and hour-minute. Those tags go into TXXX frames under their own names
// instead, where ffmpeg, TagLib and the taggers read them back as they were.
void setId3v23Properties (TagLib::ID3v2::Tag& tag, const TagLib::PropertyMap& properties);
