// Minimal bank-file layout for the VST3 wrapper's VST2-compatible state envelope.
//
// Written from the publicly documented .fxb bank layout: the wrapper only reads and writes
// the bank header in front of the plug-in's opaque chunk. Every field is a 32-bit integer
// stored big-endian in the file; the wrapper does the byte swapping itself.
//
// The wrapper includes this file inside a namespace, so it must include nothing itself.

#pragma once

struct fxBank
{
    int chunkMagic;      // "CcnK"
    int byteSize;        // bytes that follow this field
    int fxMagic;         // "FBCh" for an opaque chunk bank
    int version;
    int fxID;            // plug-in unique ID
    int fxVersion;       // plug-in version code
    int numPrograms;
    int currentProgram;
    char future[124];    // reserved, zero

    union
    {
        struct
        {
            int size;        // chunk size in bytes
            char chunk[8];   // the chunk starts here; its real length is `size`
        } data;
    } content;
};

static_assert (sizeof (int) == 4, "bank fields are 32-bit");
static_assert (__builtin_offsetof (fxBank, chunkMagic) == 0, "bank layout");
static_assert (__builtin_offsetof (fxBank, byteSize) == 4, "bank layout");
static_assert (__builtin_offsetof (fxBank, fxMagic) == 8, "bank layout");
static_assert (__builtin_offsetof (fxBank, version) == 12, "bank layout");
static_assert (__builtin_offsetof (fxBank, fxID) == 16, "bank layout");
static_assert (__builtin_offsetof (fxBank, fxVersion) == 20, "bank layout");
static_assert (__builtin_offsetof (fxBank, numPrograms) == 24, "bank layout");
static_assert (__builtin_offsetof (fxBank, currentProgram) == 28, "bank layout");
static_assert (__builtin_offsetof (fxBank, future) == 32, "bank layout");
static_assert (__builtin_offsetof (fxBank, content.data.size) == 156, "bank layout");
static_assert (__builtin_offsetof (fxBank, content.data.chunk) == 160, "bank layout");
