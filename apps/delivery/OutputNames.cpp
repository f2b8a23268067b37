/*
 * Builds output, plot and absolute paths by string work on the last '/' and '.'; nothing touches
 * the file system except reading the current folder.
 */
#include "OutputNames.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

std::string defaultOutputPath (const RenderOptions& o)
{
    const std::string extension = "." + (o.outputFormat.empty() ? std::string ("wav") : o.outputFormat);
    if (o.inputPath.empty())
        return o.outputDir.empty() ? "velmor-demo" + extension : o.outputDir + "/velmor-demo" + extension;

    const auto slash = o.inputPath.find_last_of ('/');
    const auto dot = o.inputPath.find_last_of ('.');
    // A dot counts as an extension only after the first character of the last name: "dir/.hidden"
    // and "a.b/track" keep their whole name as the stem.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? o.inputPath.substr (0, dot) : o.inputPath;
    // Without -O the stem keeps its folder, so the output lands beside the input: "in/song.wav"
    // with suffix "-velmor" and no --format gives "in/song-velmor.wav".
    if (o.outputDir.empty())
        return stem + o.outputSuffix + extension;
    const auto base = slash == std::string::npos ? stem : stem.substr (slash + 1);
    return o.outputDir + "/" + base + o.outputSuffix + extension;
}

std::string plotPathFor (const RenderOptions& o, const std::string& inputPath, bool several)
{
    auto nameOf = [] (const std::string& path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string::npos ? path : path.substr (slash + 1);
    };
    auto stemOf = [&] (const std::string& path)
    {
        const auto name = nameOf (path);
        const auto dot = name.find_last_of ('.');
        return dot == std::string::npos || dot == 0 ? name : name.substr (0, dot);
    };
    // A bare picture name goes with the outputs; a name with a folder goes there.
    const auto slash = o.plotPath.find_last_of ('/');
    const std::string folder = slash != std::string::npos ? o.plotPath.substr (0, slash + 1)
                             : o.outputDir.empty()        ? std::string()
                                                          : o.outputDir + "/";
    if (! several)
        return folder + nameOf (o.plotPath);
    return folder + (inputPath.empty() ? std::string ("demo") : stemOf (inputPath)) + "-" + nameOf (o.plotPath);
}

std::string absolutePath (const std::string& path)
{
    if (! path.empty() && path[0] == '/')
        return path;
    std::vector<char> cwd (4096);
    // getcwd fails with ERANGE when the buffer is too short, so the buffer is doubled and the call
    // tried again; any other error returns the path unchanged.
    while (::getcwd (cwd.data(), cwd.size()) == nullptr)
    {
        if (errno != ERANGE)
            return path;
        cwd.resize (cwd.size() * 2);
    }
    std::string dir (cwd.data());
    // A leading "./" is dropped and the root gets no second slash: "./a.wav" in "/" gives
    // "/a.wav".
    return (dir == "/" ? dir : dir + "/") + (path.rfind ("./", 0) == 0 ? path.substr (2) : path);
}
