#include "tests/support/AllocCounter.h"
#include "tests/support/JackServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace orv::test;

// The allocation counter is what later tests lean on to prove realtime code allocates nothing:
// it must see every kind of allocation, and only the calling thread's.
TEST (AllocCounter, SeesEveryKindOfAllocationOnItsThread)
{
    AllocationScope scope;
    auto p = std::make_unique<int> (3);
    EXPECT_EQ (scope.count(), 1);
    std::vector<float> v (100);
    EXPECT_EQ (scope.count(), 2);
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    // Under the sanitizers malloc belongs to their runtime; only operator new is counted then.
    void* volatile m = std::malloc (10); // volatile: the compiler may drop an unused malloc
    EXPECT_GE (scope.count(), 3);
    std::free (m);
#endif

    AllocationScope quiet;
    std::thread other ([] { std::vector<int> w (1000); });
    other.join();
    // Starting a thread allocates its state here; the other thread's vector must not count.
    EXPECT_LE (quiet.count(), 2);
}

TEST (JackServerHelper, StartsListsPortsAndStops)
{
    JackServer server;
    ASSERT_TRUE (server.running()) << server.log();
    auto ports = runProcess ({ "jack_lsp", "-s", server.name() });
    EXPECT_TRUE (ports.output.contains ("system:capture_128"));
    EXPECT_TRUE (ports.output.contains ("system:playback_128"));
    server.stop();
    EXPECT_FALSE (server.running());
    EXPECT_NE (runProcess ({ "jack_lsp", "-s", server.name() }, 5000).exitCode, 0);
}
