#include "model/AtomicFile.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace orv
{
namespace
{
void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0)
    {
        ::fsync (fd); // makes the rename itself durable; not every file system supports it
        ::close (fd);
    }
}
} // namespace

bool writeFileAtomically (const juce::File& file, const juce::String& text)
{
    if (file == juce::File())
        return false;

    const auto size = text.getNumBytesAsUTF8();
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile(), 65536);
        if (! out.openedOk())
            return false;
        if (! out.write (text.toRawUTF8(), size))
            return false;
        out.flush(); // also fsyncs the file
        if (out.getStatus().failed())
            return false;
    }

    // FileOutputStream accepts a short write of a large block: the size tells the truth.
    if (temp.getFile().getSize() != (juce::int64) size)
        return false;

    // rename() replaces atomically; JUCE's overwrite falls back to copying over the target when
    // the rename fails, which could leave it half-written.
    if (std::rename (temp.getFile().getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return false;

    syncFolder (file.getParentDirectory());
    return true;
}
} // namespace orv
