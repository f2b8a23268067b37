#pragma once

#include <string>

// A JSON string literal of `text`, quotes included. File names are bytes, not always UTF-8;
// a byte that does not start a valid UTF-8 sequence becomes U+FFFD so the report stays
// valid JSON (the exact bytes are in the text report).
std::string jsonString (const std::string& text);
