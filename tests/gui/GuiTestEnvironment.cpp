#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>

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

// A Display* test started where no X server answers would crash inside the framework: it ends
// the run at once with a failure that names the display it could not open.
class DisplayCheck : public ::testing::EmptyTestEventListener
{
public:
    DisplayCheck()
    {
        if (const char* display = std::getenv ("DISPLAY"); display != nullptr && *display != '\0')
            given = display;
    }

    void OnTestStart (const ::testing::TestInfo& test) override
    {
        if (std::string (test.test_suite_name()).rfind ("Display", 0) != 0 || canOpenDisplay())
            return;
        const char* now = std::getenv ("DISPLAY");
        std::fprintf (stderr, "%s.%s needs an X display and cannot open display \"%s\" (%s); run it under xvfb-run\n",
                      test.test_suite_name(), test.name(), now != nullptr ? now : "",
                      given.empty() ? "DISPLAY is not set" : ("DISPLAY=" + given).c_str());
        std::fflush (stderr);
        std::_Exit (1);
    }

private:
    static bool canOpenDisplay()
    {
        using Open = void* (*) (const char*);
        using Close = int (*) (void*);
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
        if (x11 == nullptr)
            return false;
        auto open = reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay"));
        auto close = reinterpret_cast<Close> (dlsym (x11, "XCloseDisplay"));
        void* display = open != nullptr ? open (nullptr) : nullptr;
        if (display != nullptr && close != nullptr)
            close (display);
        return display != nullptr;
    }

    std::string given;
};

[[maybe_unused]] const bool displayChecked = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append (new DisplayCheck);
    return true;
}();
} // namespace
