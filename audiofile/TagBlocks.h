#pragma once

#include <cstdint>

// Tags that players put around audio of any format and decoders skip: ID3v2 blocks at the
// start, an APEv2 tag, an ID3v1 tag and an ID3v2.4 tag with a footer at the end. The whole-file checks account for them
// as metadata, so only the bytes between must be audio.

// Where the audio starts: after any ID3v2 tags at the start of the file (0 when none), and
// after zeros that follow them where MPEG frames come next.
int64_t startAfterLeadingTags (int fd, int64_t fileSize);
// The end of the ID3v2 tags at the start, zeros after them left alone (0 when none).
int64_t endOfLeadingTags (int fd, int64_t fileSize);

// Where the audio ends: before an ID3v1 tag, an APEv2 tag and appended ID3v2 tags at the end
// (fileSize when none).
int64_t endBeforeTrailingTags (int fd, int64_t fileSize);

// Reads exactly `size` bytes at `offset`; false at the end of the file or on an error.
bool readBytesAt (int fd, int64_t offset, void* into, int64_t size);
// Writes exactly `size` bytes at `offset`; false on an error.
bool writeBytesAt (int fd, int64_t offset, const void* from, int64_t size);
