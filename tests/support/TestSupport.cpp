#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::test
{
TempDir::TempDir()
{
    dir = juce::File::createTempFile ("orvtest");
    dir.createDirectory();
}

TempDir::~TempDir()
{
    dir.setReadOnly (false, true);
    dir.deleteRecursively();
}

TempHome::TempHome()
{
    if (const char* h = std::getenv ("HOME"))
    {
        previous = h;
        hadPrevious = true;
    }
    ::setenv ("HOME", home.file().getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    if (hadPrevious)
        ::setenv ("HOME", previous.c_str(), 1);
    else
        ::unsetenv ("HOME");
}

juce::File fixture (const juce::String& name)
{
    return juce::File (ORV_TESTS_DIR).getChildFile ("fixtures").getChildFile (name);
}

juce::File supportFile (const juce::String& name)
{
    return juce::File (ORV_TESTS_DIR).getChildFile ("support").getChildFile (name);
}

ProcessResult runProcess (const juce::StringArray& args, int timeoutMs)
{
    ProcessResult result;
    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        result.output = "could not start " + args.joinIntoString (" ");
        return result;
    }
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    juce::MemoryOutputStream out;
    char buffer[4096];
    for (;;)
    {
        const int n = child.readProcessOutput (buffer, sizeof (buffer));
        if (n > 0)
        {
            out.write (buffer, (size_t) n);
            continue;
        }
        if (! child.isRunning())
            break;
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            child.kill();
            result.timedOut = true;
            break;
        }
        juce::Thread::sleep (5);
    }
    result.output = out.toString();
    result.exitCode = result.timedOut ? -1 : (int) child.getExitCode();
    return result;
}

ProcessResult runPython (const juce::String& script, const juce::StringArray& args, int timeoutMs)
{
    juce::StringArray all { ORV_PYTHON, script };
    all.addArray (args);
    return runProcess (all, timeoutMs);
}

juce::StringArray jsonValues (const juce::File& file, const juce::StringArray& paths)
{
    juce::StringArray args { file.getFullPathName() };
    args.addArray (paths);
    const auto r = runPython (supportFile ("json_get.py").getFullPathName(), args);
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return juce::StringArray::fromLines (r.output.trimEnd());
}

int freePort()
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof (addr);
    int port = 0;
    if (::bind (fd, (sockaddr*) &addr, sizeof (addr)) == 0 && ::getsockname (fd, (sockaddr*) &addr, &len) == 0)
        port = ntohs (addr.sin_port);
    ::close (fd);
    return port;
}
bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (10);
    }
    return true;
}

FakePeer::FakePeer (const juce::String& script, const juce::String& mode, const juce::StringArray& extra)
    : port (freePort())
{
    report = dir / "report.txt";
    juce::StringArray args { ORV_PYTHON, supportFile (script).getFullPathName(), mode, juce::String (port),
                             report.getFullPathName() };
    args.addArray (extra);
    started = process.start (args, 0)
              && waitUntil ([this] { return report.getSiblingFile ("report.txt.ready").exists(); }, 10000);
}

FakePeer::~FakePeer()
{
    if (process.isRunning())
        process.kill();
}

juce::String FakePeer::finish (int timeoutMs)
{
    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        return "peer did not finish\n" + report.loadFileAsString();
    }
    const auto text = report.loadFileAsString();
    juce::StringArray failures;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.isNotEmpty() && ! line.startsWith ("ok "))
            failures.add (line);
    if (text.trim().isEmpty())
        failures.add ("empty report");
    if (process.getExitCode() != 0 && failures.isEmpty())
        failures.add ("exit code " + juce::String (process.getExitCode()));
    return failures.joinIntoString ("\n");
}
} // namespace orv::test
