#include "InputFiles.h"

juce::String audioFilePatterns()
{
    return "*.wav;*.wave;*.rf64;*.bwf;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.opus;*.mp3";
}

juce::StringArray audioFilesIn (const juce::StringArray& paths)
{
    juce::StringArray files;
    for (const auto& path : paths)
    {
        const juce::File f (path);
        if (! f.isDirectory())
        {
            files.add (path);
            continue;
        }
        auto found = f.findChildFiles (juce::File::findFiles, true, audioFilePatterns());
        juce::StringArray names;
        for (const auto& child : found)
            names.add (child.getFullPathName());
        names.sortNatural();
        files.addArray (names);
    }
    return files;
}
