#include "tests/support/JackServer.h"
#include "tests/support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv::test
{
namespace
{
// JACK's registry holds eight servers per machine and frees a dead one's slot only when a
// server of the same name starts: tests that kill their server would fill it up.
void freeDeadServerSlots()
{
    constexpr long header = 24, slots = 8, slot = 264; // then {pid, name[257]} per server
    const int fd = ::open ("/dev/shm/jack-shm-registry", O_RDWR);
    if (fd < 0)
        return;
    for (long i = 0; i < slots; ++i)
    {
        const long at = header + i * slot;
        pid_t pid = 0;
        if (::pread (fd, &pid, sizeof pid, at) != (ssize_t) sizeof pid || pid <= 0)
            continue;
        if (::kill (pid, 0) != 0 && errno == ESRCH)
        {
            const char none[sizeof (pid_t) + 1] = {};
            [[maybe_unused]] const auto written = ::pwrite (fd, none, sizeof none, at);
        }
    }
    ::close (fd);
}
} // namespace

JackServer::JackServer (int in, int out, int r, int p) : inputs (in), outputs (out), rate (r), period (p)
{
    static std::atomic<int> counter { 0 };
    serverName = "orvtest" + juce::String ((int) ::getpid()) + "_" + juce::String (counter++);
    logFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (serverName + ".log");
    ::setenv ("JACK_DEFAULT_SERVER", serverName.toRawUTF8(), 1);
    ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);
    ::setenv ("JACK_NO_START_SERVER", "1", 1);
    start();
}

JackServer::~JackServer()
{
    stop();
    logFile.deleteFile();
}

bool JackServer::start()
{
    if (pid > 0)
        return ready;
    freeDeadServerSlots();
    ready = launch() && waitReady (15000);
    return ready;
}

bool JackServer::launch()
{
    // Synchronous mode: the server waits for every client, so a slow test client never
    // hands over a half-written buffer on a loaded machine.
    const juce::StringArray args { "jackd", "--no-realtime", "-S", "-n", serverName, "-d", "dummy",
                                   "-r", juce::String (rate), "-p", juce::String (period),
                                   "-C", juce::String (inputs), "-P", juce::String (outputs) };
    std::vector<std::string> storage;
    for (auto& a : args)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    // fork rather than posix_spawn: the server must die with the test even when the test is
    // killed (a timeout, a crash), or it stays behind and holds one of JACK's few server slots.
    const auto log = logFile.getFullPathName().toStdString();
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit (127);
        const int fd = ::open (log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0)
        {
            ::dup2 (fd, 1);
            ::dup2 (fd, 2);
            ::close (fd);
        }
        ::execvp ("jackd", argv.data());
        ::_exit (127);
    }
    pid = child;
    return true;
}

bool JackServer::waitReady (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            return false;
        }
        // jack_lsp connects as a client: once it lists the ports the server takes clients.
        auto r = runProcess ({ "jack_lsp", "-s", serverName }, 5000);
        if (r.exitCode == 0 && r.output.contains ("system:capture_1"))
            return true;
        juce::Thread::sleep (100);
    }
    return false;
}

void JackServer::stop()
{
    if (pid <= 0)
        return;
    ::kill (pid, SIGTERM);
    for (int i = 0; i < 300; ++i)
    {
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            pid = -1;
            ready = false;
            return;
        }
        juce::Thread::sleep (10);
    }
    ::kill (pid, SIGKILL);
    ::waitpid (pid, nullptr, 0);
    pid = -1;
    ready = false;
}

juce::String JackServer::log() const { return logFile.loadFileAsString(); }
} // namespace orv::test
