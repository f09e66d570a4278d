#include <gtest/gtest.h>

#include <cstdlib>

// The plain GUI tests paint into images and need no display. With DISPLAY unset the framework
// still tries ":0" and may attach to whatever X server happens to live there, then die with it;
// point it at a display that cannot exist so these runs stay headless. Display* tests run under
// xvfb-run, which sets DISPLAY, and are left alone.
namespace
{
class HeadlessDisplay : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == '\0')
            setenv ("DISPLAY", ":65535", 1);
    }
};

[[maybe_unused]] auto* const headless = ::testing::AddGlobalTestEnvironment (new HeadlessDisplay);
} // namespace
