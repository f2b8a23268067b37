#pragma once

#include <string>

// Standard input, copied once to an unnamed temporary file, so a stream is read by the same
// code and checks as a named file: examined whole before a sample is rendered, read again by
// a search. The copy goes to the temporary folder ($TMPDIR, else /tmp) and, when that cannot
// take it (missing, read-only, full), to `fallbackFolder` (the output's folder; empty: none).
// Bytes that start like no supported format are refused before anything is copied, so
// /dev/zero or a stray terminal log cannot fill a disk.
//
// The copy is made on the first call and kept for the process; every call returns a new
// descriptor of it with an offset of its own, or -1 with `error` set (a one-line message).
int openStandardInputCopy (const std::string& fallbackFolder, std::string& error);
