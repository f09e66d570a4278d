#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace orv
{
/** The tooltips of a window's components, shown as JUCE's TooltipWindow shows them, without a
    timer or a poll of the pointer: the mouse events say where the pointer rests, and the window's
    heartbeat calls tick(). JUCE's tooltip window asks the X server where the pointer is eight
    times a second and its global mouse listener ten times more, however still the mouse: two
    rounds of wake-ups a show does not need. */
class TipWindow : public juce::Component
{
public:
    explicit TipWindow (juce::Component& watched, int delayMs = 700);
    ~TipWindow() override;

    // Message thread, from the heartbeat: shows, moves or hides the tip.
    void tick (juce::uint32 nowMs);

    const juce::String& shownTip() const noexcept { return tipShowing; }
    void paint (juce::Graphics&) override;

private:
    enum class Event { move, down, drag, up, wheel };
    struct Pointer : juce::MouseListener
    {
        explicit Pointer (TipWindow& t) : tips (t) {}
        void mouseEnter (const juce::MouseEvent& e) override { tips.pointed (e, Event::move); }
        void mouseMove (const juce::MouseEvent& e) override { tips.pointed (e, Event::move); }
        void mouseExit (const juce::MouseEvent& e) override { tips.left (e); }
        void mouseDown (const juce::MouseEvent& e) override { tips.pointed (e, Event::down); }
        void mouseDrag (const juce::MouseEvent& e) override { tips.pointed (e, Event::drag); }
        void mouseUp (const juce::MouseEvent& e) override { tips.pointed (e, Event::up); }
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { tips.pointed (e, Event::wheel); }
        TipWindow& tips;
    };

    void pointed (const juce::MouseEvent&, Event);
    void left (const juce::MouseEvent&);
    void show (const juce::String& tip);
    void hide (juce::uint32 nowMs);
    juce::String tipFor (juce::Component*) const;

    juce::Component& watched;
    Pointer pointer { *this };
    const int delay;

    // what the mouse events told since the last tick
    juce::Component::SafePointer<juce::Component> under;
    juce::Point<float> at, downAt { -1.0e9f, -1.0e9f };
    bool dismissed = false, buttonDown = false;

    // what the last tick saw
    juce::Component* lastComponent = nullptr;
    juce::String lastTip, tipShowing;
    juce::Point<float> lastAt;
    juce::uint32 lastChange = 0, lastHide = 0;
    bool hiddenOnce = false;

    JUCE_DECLARE_NON_COPYABLE (TipWindow)
};
} // namespace orv
