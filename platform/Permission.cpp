#include "platform/Permission.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace operm
{
MicSystem systemMic()
{
    // Linux has no per-application audio-input permission: the answer is always yes.
    MicSystem s;
    s.status = [] { return MicStatus::authorized; };
    s.ask = [] (std::function<void (bool)> answer) { answer (true); };
    return s;
}

void requestMic (std::function<void (bool)> done)
{
    requestMic (systemMic(), std::move (done));
}

void requestMic (const MicSystem& system, std::function<void (bool)> done)
{
    const auto status = system.status ? system.status() : MicStatus::authorized;
    if (status != MicStatus::notDetermined)
    {
        const bool granted = status == MicStatus::authorized;
        juce::MessageManager::callAsync ([done = std::move (done), granted] {
            if (done)
                done (granted);
        });
        return;
    }

    // The prompt may outlive this call; the holder lives as long as the last of its users.
    auto holder = std::make_shared<std::function<void (bool)>> (std::move (done));
    // Runs on the message thread only; emptied on first use so that a second answer is ignored.
    auto deliver = [holder] (bool granted) {
        auto f = std::move (*holder);
        *holder = nullptr;
        if (f)
            f (granted);
    };
    if (! system.ask)
    {
        juce::MessageManager::callAsync ([deliver] { deliver (false); });
        return;
    }
    system.ask ([deliver] (bool granted) {
        juce::MessageManager::callAsync ([deliver, granted] { deliver (granted); });
    });
}

bool openMicSettings()
{
#if JUCE_MAC
    return juce::URL ("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone").launchInDefaultBrowser();
#else
    return false;
#endif
}
} // namespace operm
