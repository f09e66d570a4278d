// rpp_markers PROJECT: the project's markers as the program reads them, one a line:
// <number> TAB <seconds> TAB <region 0|1> TAB <name>. Exit status 1 when the file cannot be read.
#include "model/TrackNames.h"

#include <cstdio>

int main (int argc, char** argv)
{
    juce::MemoryBlock bytes;
    if (argc != 2 || ! juce::File (juce::String::fromUTF8 (argv[1])).loadFileAsData (bytes))
        return 1;
    for (const auto& m : orv::readProjectMarkers (bytes))
        std::printf ("%d\t%.10f\t%d\t%s\n", m.number, m.seconds, m.region ? 1 : 0, m.name.toRawUTF8());
    return 0;
}
