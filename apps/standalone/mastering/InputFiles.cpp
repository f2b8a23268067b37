/*
 * Turns dropped or chosen paths into audio files. Anything that is not a folder passes through
 * unchanged, while folders are searched recursively for the extensions in audioFilePatterns.
 */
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
        // Extensions in any case: a folder from a camera or a Windows machine holds "TAKE1.WAV".
        juce::StringArray extensions;
        // Removing the asterisks leaves ".wav", ".flac" and so on, which match getFileExtension's
        // leading dot.
        extensions.addTokens (audioFilePatterns().replace ("*", ""), ";", {});
        juce::StringArray names;
        for (const auto& child : f.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, "*"))
            if (extensions.contains (child.getFileExtension(), true))
                names.add (child.getFullPathName());
        // Each folder's files are sorted naturally, so TAKE2 comes before TAKE10; the order of the
        // paths given is kept.
        names.sortNatural();
        files.addArray (names);
    }
    return files;
}
