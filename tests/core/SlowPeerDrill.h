#pragma once
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orv::test
{
// A fake peer that trickles its bytes or sends nothing, and a link to it that is then destroyed
// or restarted with no settings: neither end of the link may take a second. `connect` starts the
// link on the peer's port and checks it while the peer misbehaves; `afterRestart` checks a
// restarted link. Link holds its ConsoleLink as `link`.
template <typename Link>
void expectSlowPeersNeverHoldUp (const juce::String& script,
                                 const std::function<void (Link&, const juce::String& mode, int port)>& connect,
                                 const std::function<void (Link&)>& afterRestart = {})
{
    for (const char* mode : { "trickle", "silent" })
        for (const bool destroy : { false, true })
        {
            SCOPED_TRACE (juce::String (mode) + (destroy ? " destroy" : " restart"));
            FakePeer peer (script, mode);
            ASSERT_TRUE (peer.started);
            auto link = std::make_unique<Link>();
            connect (*link, mode, peer.port);
            if (::testing::Test::HasFatalFailure())
                return;

            const auto before = juce::Time::getMillisecondCounter();
            if (destroy)
                link.reset();
            else
                link->link.start ({});
            EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u);
            if (! destroy && afterRestart)
                afterRestart (*link);
            EXPECT_EQ (peer.finish (10000), "");
        }
}
} // namespace orv::test
