#pragma once

#include <string>

// libsndfile gives an Ogg stream a serial number from the clock, so the same render written
// twice differs in four bytes of every page and in every page's checksum. Here the serial is
// made from the pages' contents instead: the same render gives the same bytes, and different
// renders still get different serials, as streams chained one after another (`cat a.ogg b.ogg`)
// need. Rewrites every page of `fd` in place; a file of other than one stream is left as it is.
// Returns an empty string, or what failed.
std::string serialFromContent (int fd);
