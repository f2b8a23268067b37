/*
 * Decides, before a run starts, the output and picture names for each input, and refuses the run
 * when any two of those names, or a name and an input, reach the same file. resolvedName turns a
 * name into an absolute path whose existing folders are followed through links; planRunNames uses
 * it both for the names it hands back and, through keyOf, to compare names that do not exist yet.
 * Names that exist are compared by device and inode instead, so two spellings of one file, or a
 * hard link to it, still match.
 */
#include "RunNames.h"

#include "OutputNames.h"
#include "audiofile/InputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace
{
// How a path is told apart from another: the file it names when it exists, else the
// absolute path it would be created at.
struct FileKey
{
    // exists decides which half of the key is compared; dev and ino mean something only when it is
    // true.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::string resolved;

    // When either file is missing, the resolved paths are compared instead, so a new output is
    // matched by the path it will be created at.
    bool sameAs (const FileKey& other) const
    {
        if (exists && other.exists)
            return dev == other.dev && ino == other.ino;
        return resolved == other.resolved;
    }
};

// "/a/./b//c/../d" -> "/a/b/d", without asking the file system.
std::string lexicallyNormal (const std::string& absolute)
{
    // A ".." with nothing left to pop is dropped, so "/.." becomes "/".
    std::vector<std::string> parts;
    size_t i = 0;
    // The <= lets a trailing empty part be read; when no slash is left, find returns npos and the
    // loop ends after that part.
    while (i <= absolute.size())
    {
        const auto slash = absolute.find ('/', i);
        const auto part = absolute.substr (i, slash == std::string::npos ? std::string::npos : slash - i);
        if (part == "..")
        {
            if (! parts.empty())
                parts.pop_back();
        }
        else if (! part.empty() && part != ".")
        {
            parts.push_back (part);
        }
        if (slash == std::string::npos)
            break;
        i = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    // When every part is removed, as for "/.", the result is "/" rather than an empty string.
    return out.empty() ? "/" : out;
}

FileKey keyOf (const std::string& path)
{
    FileKey k;
    // stat follows links, so a link and its target give the same key; a failed stat leaves exists
    // false and only the resolved path counts.
    struct stat st {};
    if (::stat (path.c_str(), &st) == 0)
    {
        k.exists = true;
        k.dev = st.st_dev;
        k.ino = st.st_ino;
    }
    k.resolved = resolvedName (path);
    return k;
}

// The demo has no input name, so messages call it "the demo" instead of quoting an empty string.
std::string described (const std::string& input) { return input.empty() ? std::string ("the demo") : quoted (input); }
} // namespace

std::string resolvedName (const std::string& path)
{
    // A name that ends as a folder is left for the writer to refuse; without the current
    // folder's path the system resolves the name itself.
    const auto lastSlash = path.find_last_of ('/');
    const auto last = lastSlash == std::string::npos ? path : path.substr (lastSlash + 1);
    // An empty name, "-" for standard output, or a name ending in a folder comes back unchanged.
    if (path.empty() || path == "-" || last.empty() || last == "." || last == "..")
        return path;
    const std::string absolute = absolutePath (path);
    // When absolutePath yields nothing or a relative path, the name is returned as written.
    if (absolute.empty() || absolute[0] != '/')
        return path;

    // Folder by folder, as the system follows them: "link/.." is the link's target's parent.
    // Past the first folder that does not exist (yet) nothing can be followed, and the rest is
    // taken as written. The last name is never followed: a link there is itself replaced.
    std::vector<std::string> parts;
    // Splits after the leading slash: "/a//b" gives "a", "", "b", and a trailing slash gives a
    // final empty part.
    for (size_t i = 1; i <= absolute.size();)
    {
        const auto slash = std::min (absolute.find ('/', i), absolute.size());
        parts.push_back (absolute.substr (i, slash - i));
        i = slash + 1;
    }

    std::string folder = "/";
    size_t i = 0;
    // i + 1 < size stops before the last part, which is never resolved. realpath fails for a
    // folder that does not exist; i then still points at it, so it and every part after it are
    // appended as written.
    for (; i + 1 < parts.size(); ++i)
    {
        if (parts[i].empty() || parts[i] == ".")
            continue;
        const std::string next = (folder == "/" ? folder : folder + "/") + parts[i];
        // realpath with nullptr allocates its result, which is copied into folder and freed.
        char* real = ::realpath (next.c_str(), nullptr);
        if (real == nullptr)
            break;
        folder = real;
        std::free (real);
    }
    std::string rest;
    for (; i < parts.size(); ++i)
        rest += "/" + parts[i];
    // The unresolved rest may still hold "." or "..", which lexicallyNormal removes by text alone.
    return lexicallyNormal (folder + rest);
}

std::string planRunNames (const RenderOptions& o, std::vector<PlannedNames>& plan)
{
    plan.clear();
    const bool several = o.inputPaths.size() > 1;
    // With no inputs the plan holds one entry with an empty input: the demo.
    const auto inputs = o.inputPaths.empty() ? std::vector<std::string> { std::string() } : o.inputPaths;
    for (const auto& input : inputs)
    {
        // A copy per input, so defaultOutputPath derives the name from this input.
        RenderOptions one = o;
        one.inputPath = input;
        PlannedNames names;
        names.input = input;
        names.output = o.outputPath.empty() ? defaultOutputPath (one) : o.outputPath;
        if (! o.plotPath.empty())
            names.plot = plotPathFor (o, input, several);
        names.outputFile = resolvedName (names.output);
        names.plotFile = resolvedName (names.plot);
        plan.push_back (names);
    }

    std::vector<FileKey> inputKeys, outputKeys, plotKeys;
    for (const auto& p : plan)
    {
        // The demo, standard input, standard output and a missing plot get an empty key, which
        // takes part in no comparison.
        inputKeys.push_back (p.input.empty() || p.input == "-" ? FileKey {} : keyOf (p.input));
        outputKeys.push_back (p.output == "-" ? FileKey {} : keyOf (p.output));
        plotKeys.push_back (p.plot.empty() ? FileKey {} : keyOf (p.plot));
    }
    auto named = [] (const FileKey& k) { return k.exists || ! k.resolved.empty(); };
    const size_t n = plan.size();

    // Each pair is checked once; the same text gives the "listed twice" message, another spelling
    // of one file the "same file" message.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (named (inputKeys[i]) && named (inputKeys[j]) && inputKeys[i].sameAs (inputKeys[j]))
                return plan[i].input == plan[j].input ? "input " + quoted (plan[i].input) + " is listed twice"
                                                      : "inputs " + quoted (plan[i].input) + " and " + quoted (plan[j].input)
                                                            + " are the same file";

    for (size_t i = 0; i < n; ++i)
    {
        if (! named (outputKeys[i]))
            continue;
        // j runs over every input, i's own included, so an output that is its own input gets its
        // own message.
        for (size_t j = 0; j < n; ++j)
        {
            if (! named (inputKeys[j]) || ! outputKeys[i].sameAs (inputKeys[j]))
                continue;
            if (i == j)
                return "output " + quoted (plan[i].output) + " is the input file; choose another name";
            return "output " + quoted (plan[i].output) + " of " + described (plan[i].input) + " would replace input "
                 + quoted (plan[j].input) + "; choose another name or folder (-O)";
        }
        for (size_t j = i + 1; j < n; ++j)
            if (named (outputKeys[j]) && outputKeys[i].sameAs (outputKeys[j]))
                return "the outputs of " + described (plan[i].input) + " and " + described (plan[j].input)
                     + " would both be " + quoted (plan[i].output) + "; choose another folder (-O) or rename one";
    }

    // Plots are checked against every input and every output, then against later plots; only the
    // first clash found is reported.
    for (size_t i = 0; i < n; ++i)
    {
        if (! named (plotKeys[i]))
            continue;
        for (size_t j = 0; j < n; ++j)
        {
            if (named (inputKeys[j]) && plotKeys[i].sameAs (inputKeys[j]))
                return "plot " + quoted (plan[i].plot) + " would overwrite input " + quoted (plan[j].input) + "; choose another name";
            if (named (outputKeys[j]) && plotKeys[i].sameAs (outputKeys[j]))
                return "plot " + quoted (plan[i].plot) + " would overwrite the output of " + described (plan[j].input)
                     + "; choose another name";
        }
        for (size_t j = i + 1; j < n; ++j)
            if (named (plotKeys[j]) && plotKeys[i].sameAs (plotKeys[j]))
                return "the pictures of " + described (plan[i].input) + " and " + described (plan[j].input)
                     + " would both be " + quoted (plan[i].plot) + "; render them separately or rename one";
    }
    return {};
}
