/*
 * Gives tests the outside things they need and puts them back afterwards: folders, HOME, ports and
 * child processes. Most helpers tie a resource to an object's lifetime, so leaving a test early
 * still cleans up. Python helpers go through runProcess, which waits for the end and gathers the
 * output; FakePeer instead runs beside the test and talks through files in its own folder. Its
 * ready file brings back the port, and its report is judged in finish().
 */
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
    // createTempFile picks an unused name but creates nothing, so the folder has to be made
    // separately.
    dir = juce::File::createTempFile ("orvtest");
    dir.createDirectory();
}

TempDir::~TempDir()
{
    // A test may have made the folder read-only, and entries of a read-only folder cannot be
    // deleted: write access comes back first, at every depth.
    dir.setReadOnly (false, true);
    dir.deleteRecursively();
}

TempHome::TempHome()
{
    if (const char* h = std::getenv ("HOME"))
    {
        // Copied, because the pointer from getenv may no longer hold once setenv changes the
        // variable.
        previous = h;
        hadPrevious = true;
    }
    ::setenv ("HOME", home.file().getFullPathName().toRawUTF8(), 1);
}

// HOME is put back before the member folder is removed, so it does not point at a deleted folder.
// A HOME that was unset becomes unset again rather than empty.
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
        // The exit code keeps its default of -1, so a program that never started cannot pass for a
        // success.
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
            // Reads again at once while output keeps coming, so the pause below is for a quiet
            // program.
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
    // A killed program reports -1 whatever the system says of it, so a check for 0 also covers the
    // timeout.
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
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value: the test is
    // marked failed and still gets the lines printed.
    EXPECT_EQ (r.exitCode, 0) << r.output;
    return juce::StringArray::fromLines (r.output.trimEnd());
}

namespace
{
// Binds on every IPv4 address and returns the descriptor, or -1 with nothing left open. Port 0
// lets the system choose. SOCK_CLOEXEC keeps programs started by the test from inheriting the
// socket, which would hold the port after release().
int boundSocket (int type, int port, bool reuseAddress)
{
    const int fd = ::socket (AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    if (reuseAddress)
        ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl (INADDR_ANY);
    addr.sin_port = htons ((uint16_t) port);
    if (::bind (fd, (sockaddr*) &addr, sizeof (addr)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

// Reads back the number the system chose for port 0. It returns 0 on failure, a number no bound
// socket has.
int boundPort (int fd)
{
    sockaddr_in addr {};
    socklen_t len = sizeof (addr);
    return ::getsockname (fd, (sockaddr*) &addr, &len) == 0 ? ntohs (addr.sin_port) : 0;
}
} // namespace

HeldPort::HeldPort()
{
    // A port the system gives for UDP may be taken for TCP: those stay held while the next is
    // tried, so the system gives another.
    std::vector<int> refused;
    // Ends when both sockets share a number, when no UDP socket can be had, or after 100 tries. If
    // UDP gets 40001 and TCP cannot bind it, that socket is set aside and the next try gets
    // another number.
    for (int attempt = 0; attempt < 100 && tcp < 0; ++attempt)
    {
        udp = boundSocket (SOCK_DGRAM, 0, false);
        if (udp < 0)
            break;
        port = boundPort (udp);
        tcp = port > 0 ? boundSocket (SOCK_STREAM, port, false) : -1;
        if (tcp < 0)
        {
            // The list now owns the descriptor; resetting udp keeps release() from closing it a
            // second time.
            refused.push_back (udp);
            udp = -1;
        }
    }
    for (const int fd : refused)
        ::close (fd);
    EXPECT_GE (tcp, 0) << "no port free for both TCP and UDP";
    // port may still hold the last refused number.
    if (tcp < 0)
        port = 0;
}

HeldPort::HeldPort (int p) : port (p)
{
    // the test's listener on it may leave connections in TIME_WAIT
    tcp = boundSocket (SOCK_STREAM, port, true);
    udp = boundSocket (SOCK_DGRAM, port, false);
    EXPECT_TRUE (tcp >= 0 && udp >= 0) << "port " << port << " was taken meanwhile";
}

HeldPort::~HeldPort()
{
    release();
}

void HeldPort::release()
{
    // Resetting to -1 makes a second call harmless: after an explicit release, the destructor
    // cannot close a descriptor number since given to something else.
    for (int* fd : { &tcp, &udp })
        if (*fd >= 0)
        {
            ::close (*fd);
            *fd = -1;
        }
}

int listenOnFreePort (juce::StreamingSocket& listener)
{
    if (! listener.createListener (0, "127.0.0.1"))
        return 0;
    return listener.getBoundPort();
}

bool waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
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
{
    report = dir / "report.txt";
    // Port 0: the peer binds one the system chooses, and names it in its ready file.
    juce::StringArray args { ORV_PYTHON, supportFile (script).getFullPathName(), mode, "0", report.getFullPathName() };
    args.addArray (extra);
    const auto ready = report.getSiblingFile ("report.txt.ready");
    // No output stream is asked for: the results come through the files, whose folder already
    // exists here.
    started = process.start (args, 0) && waitUntil ([&] { return ready.exists(); }, 10000);
    port = started ? ready.loadFileAsString().trim().getIntValue() : 0;
    // A ready file without a usable number reads as 0, which counts as not started.
    started = started && port > 0;
}

// Runs before the members are destroyed, so the peer is stopped before its folder is deleted.
FakePeer::~FakePeer()
{
    if (process.isRunning())
        process.kill();
}

// Anything but a full success gives a non-empty text. A report of "ok a" and "bad b" returns "bad
// b"; one with nothing but ok lines and exit status 1 returns "exit code 1".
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
    // With no lines there is no failed line either, so an empty report would otherwise pass.
    if (text.trim().isEmpty())
        failures.add ("empty report");
    // The exit status is added when nothing else explains the failure.
    if (process.getExitCode() != 0 && failures.isEmpty())
        failures.add ("exit code " + juce::String (process.getExitCode()));
    return failures.joinIntoString ("\n");
}
} // namespace orv::test
