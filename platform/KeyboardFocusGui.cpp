/*
 * Answers two questions about the X server on Linux and BSD, and does nothing elsewhere. The focus
 * check uses a private connection, so its round trips do not pull events into the framework's
 * queue. The wake-up works on the framework's own connection, because that is where the waiting
 * events sit. Both go through the desktop's components to find this program's windows.
 */
#include "platform/KeyboardFocus.h"

// The framework's display connection is reached through its X11 declarations, in this file only.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace orv
{
bool keyboardFocusElsewhere()
{
#if JUCE_LINUX || JUCE_BSD
    // The framework has loaded libX11 already; a connection of our own asks the server.
    using Display = void;
    using Window = unsigned long;
    struct X11
    {
        Display* (*open) (const char*) = nullptr;
        int (*getInputFocus) (Display*, Window*, int*) = nullptr;
        Window (*defaultRoot) (Display*) = nullptr;
        Display* display = nullptr;
    };
    // Runs once, and the connection then stays open for the life of the process. RTLD_NOLOAD
    // yields a handle only if the library is already loaded; without it, or with a symbol missing,
    // display stays null and each call answers false.
    static const X11 x = [] {
        X11 s;
        if (auto* lib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        {
            s.open = reinterpret_cast<Display* (*) (const char*)> (dlsym (lib, "XOpenDisplay"));
            s.getInputFocus = reinterpret_cast<int (*) (Display*, Window*, int*)> (dlsym (lib, "XGetInputFocus"));
            s.defaultRoot = reinterpret_cast<Window (*) (Display*)> (dlsym (lib, "XDefaultRootWindow"));
            if (s.open != nullptr && s.getInputFocus != nullptr && s.defaultRoot != nullptr)
                s.display = s.open (nullptr);
        }
        return s;
    }();
    if (x.display == nullptr)
        return false;

    Window focus = 0;
    int revert = 0;
    x.getInputFocus (x.display, &focus, &revert);
    constexpr Window none = 0, pointerRoot = 1;
    // The two fixed values and the root window mean that no particular program has the focus.
    if (focus == none || focus == pointerRoot || focus == x.defaultRoot (x.display))
        return false;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* peer = desktop.getComponent (i)->getPeer())
            if ((Window) (juce::pointer_sized_uint) peer->getNativeHandle() == focus)
                return false;
    return true;
#else
    return false;
#endif
}

void serveQueuedWindowEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    auto* x = juce::X11Symbols::getInstance();
    // QueuedAlready counts the events already in memory and does not read the connection, so
    // asking does not add to the queue.
    if (x->xEventsQueued (display, QueuedAlready) == 0)
        return;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* peer = desktop.getComponent (i)->getPeer())
        {
            // A client message of no type the framework knows: read, then ignored.
            XEvent wake {};
            wake.xclient.type = ClientMessage;
            wake.xclient.window = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
            wake.xclient.format = 32;
            x->xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
            // The message would otherwise sit in the output buffer and wake nothing. One window is
            // enough, hence the return.
            x->xFlush (display);
            return;
        }
#endif
}
} // namespace orv
