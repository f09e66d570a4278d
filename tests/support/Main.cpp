#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The main thread is the message thread, as in the program: JUCE's singletons expect one.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return result;
}
