// Every name a run writes is decided before the first render and checked as a set: an
// output or a picture that is another input, two outputs or two pictures on one file, and
// an input listed twice all refuse the whole run before anything is written.
#include "RenderTestSupport.h"
#include "RunNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>

#include <unistd.h>

using namespace RenderTest;

namespace
{
struct Layout
{
    TempDir tmp;
    std::map<std::string, std::string> original;  // every file and its bytes before the run

    Layout()
    {
        for (const auto* folder : { "d", "A", "B", "e", "plots" })
            tmp.file (folder).createDirectory();
        const auto tone = makeSine (2, 24000, 48000.0, 440.0, 0.3);
        const auto longer = makeSine (2, 48000, 48000.0, 220.0, 0.3);
        writeAudio (tmp.file ("d/song.wav"), tone, 48000.0, 24);
        writeAudio (tmp.file ("d/song-velmor.wav"), longer, 48000.0, 24);  // an earlier output, now an input
        writeAudio (tmp.file ("A/take.wav"), tone, 48000.0, 24);
        writeAudio (tmp.file ("B/take.wav"), longer, 48000.0, 24);
        writeAudio (tmp.file ("e/song.wav"), tone, 48000.0, 24);
        writeAudio (tmp.file ("shot.wav"), tone, 48000.0, 16);  // a sound file with a picture's name
        tmp.file ("shot.wav").moveFileTo (tmp.file ("shot.png"));
        for (const auto& f : everyFile())
            original[f] = fileBytes (tmp.path (f));
    }

    std::vector<std::string> everyFile() const
    {
        std::vector<std::string> out;
        for (const auto& f : tmp.dir.findChildFiles (juce::File::findFiles, true, "*"))
            out.push_back (f.getRelativePathFrom (tmp.dir).toStdString());
        std::sort (out.begin(), out.end());
        return out;
    }
};
} // namespace

TEST (RenderRunNames, CollidingNamesRefuseTheRunBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* shape;
        std::vector<std::string> args;
        const char* expected;
    };
    const std::vector<Case> cases {
        { "batch: an output is another input", { "--jobs", "1", "d/song.wav", "d/song-velmor.wav" },
          "output 'd/song-velmor.wav' of 'd/song.wav' would replace input 'd/song-velmor.wav'" },
        { "glob over a folder with an earlier output", { "d/song-velmor.wav", "d/song.wav", "A/take.wav" },
          "would replace input 'd/song-velmor.wav'" },
        { "-O into the folder of another input", { "-O", "d", "e/song.wav", "d/song-velmor.wav" },
          "output 'd/song-velmor.wav' of 'e/song.wav' would replace input 'd/song-velmor.wav'" },
        { "batch: two inputs of one name into one -O", { "A/take.wav", "B/take.wav", "-O", "out" },
          "the outputs of 'A/take.wav' and 'B/take.wav' would both be 'out/take-velmor.wav'" },
        { "album: two inputs of one name", { "--album", "--target-lufs", "-14", "A/take.wav", "B/take.wav", "-O", "out" },
          "would both be 'out/take-velmor.wav'" },
        { "album: one input listed twice", { "--album", "--target-lufs", "-14", "A/take.wav", "A/take.wav", "-O", "out" },
          "input 'A/take.wav' is listed twice" },
        { "batch: one input under two spellings", { "A/take.wav", "./A//take.wav", "-O", "out" },
          "inputs 'A/take.wav' and './A//take.wav' are the same file" },
        { "batch pictures of inputs of one name", { "A/take.wav", "B/take.wav", "--plot", "plots/p.png" },
          "the pictures of 'A/take.wav' and 'B/take.wav' would both be 'plots/take-p.png'" },
        { "a picture that is an input", { "shot.png", "-o", "x.wav", "--plot", "shot.png" },
          "plot 'shot.png' would overwrite input 'shot.png'" },
        { "a batch picture that is another input", { "A/take.wav", "d/song.wav", "--plot", "shot.png", "-O", "." },
          "" },  // pictures take-shot.png and song-shot.png: no collision, the run goes ahead
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        Layout layout;
        auto args = c.args;
        args.push_back ("-q");
        const auto r = runRender (args, layout.tmp.dir);
        if (std::string (c.expected).empty())
        {
            EXPECT_EQ (r.exitCode, 0) << r.err;
            continue;
        }
        EXPECT_EQ (r.exitCode, 1);
        ASSERT_EQ (r.errLines().size(), 1u) << r.err;
        EXPECT_NE (r.err.find (c.expected), std::string::npos) << r.err;
        // Nothing written, nothing made (not even -O's folder), every input as it was.
        EXPECT_EQ (layout.everyFile().size(), layout.original.size());
        for (const auto& [name, bytes] : layout.original)
            EXPECT_EQ (fileBytes (layout.tmp.path (name)), bytes) << name;
        EXPECT_FALSE (layout.tmp.file ("out").exists());
    }
}

TEST (RenderRunNames, BatchPicturesHaveOneNameEachAndFollowTheOutputs)
{
    Layout layout;
    const auto r = runRender ({ "-q", "A/take.wav", "d/song.wav", "--plot", "p.png", "-O", "out" }, layout.tmp.dir);
    ASSERT_EQ (r.exitCode, 0) << r.err;
    for (const auto* name : { "out/take-velmor.wav", "out/song-velmor.wav", "out/take-p.png", "out/song-p.png" })
        EXPECT_TRUE (layout.tmp.file (name).existsAsFile()) << name;
    EXPECT_FALSE (layout.tmp.file ("take-p.png").exists());
}

// "lnk/.." is the link's target's parent to the system, not the folder that holds the link.
// A name through a link is resolved once, as the system follows it, and written there: the
// picture beside an input of the same name lexically must not replace it, and -O's new
// folder is made where the outputs will go.
TEST (RenderRunNames, NamesThroughALinkAreWrittenWhereTheyWerePlanned)
{
    struct Case
    {
        const char* shape;
        std::vector<std::string> args;
        std::vector<const char*> made;     // new files, relative to the folder of the run
        std::vector<const char*> notMade;
    };
    const std::vector<Case> cases {
        { "a picture through a link, named like an input beside the link",
          { "shot.png", "-o", "x.wav", "--plot", "lnk/../shot.png" }, { "x.wav", "d/shot.png" }, {} },
        { "-O through a link, made on the far side",
          { "e/song.wav", "A/take.wav", "-O", "lnk/../new" }, { "d/new/song-velmor.wav", "d/new/take-velmor.wav" }, { "new" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shape);
        Layout layout;
        layout.tmp.file ("d/deeper").createDirectory();
        ASSERT_EQ (::symlink ("d/deeper", layout.tmp.path ("lnk").c_str()), 0);

        auto args = c.args;
        args.push_back ("-q");
        const auto r = runRender (args, layout.tmp.dir);
        ASSERT_EQ (r.exitCode, 0) << r.err;
        for (const auto& [name, bytes] : layout.original)
            EXPECT_EQ (fileBytes (layout.tmp.path (name)), bytes) << name;
        for (const auto* name : c.made)
            EXPECT_TRUE (layout.tmp.file (name).existsAsFile()) << name;
        for (const auto* name : c.notMade)
            EXPECT_FALSE (layout.tmp.file (name).exists()) << name;
    }
}

// One resolution of a name, as the system follows it: folders through their links, ".." after
// a link to the link target's parent, a folder not made yet taken as written, the last name
// never followed, a name that ends as a folder left for the writer to refuse.
TEST (RenderRunNames, ResolvedNameFollowsFoldersAsTheSystemDoes)
{
    TempDir tmp;
    tmp.file ("d/deeper").createDirectory();
    char* real = ::realpath (tmp.dir.getFullPathName().toRawUTF8(), nullptr);
    ASSERT_NE (real, nullptr);
    const std::string root (real);  // the names come back through the folder's own links too
    std::free (real);
    ASSERT_EQ (::symlink ("d/deeper", (root + "/lnk").c_str()), 0);

    struct Case { std::string name, expected; };
    const std::vector<Case> cases {
        { root + "/lnk/../p.png", root + "/d/p.png" },
        { root + "/lnk/../new/out.wav", root + "/d/new/out.wav" },
        { root + "/lnk/x.wav", root + "/d/deeper/x.wav" },
        { root + "/./d//deeper/../x.wav", root + "/d/x.wav" },
        { root + "/missing/../x.wav", root + "/x.wav" },
        { root + "/lnk", root + "/lnk" },
        { root + "/d/", root + "/d/" },
        { "-", "-" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (resolvedName (c.name), c.expected) << c.name;
}
