/*
 * Mouse listener callbacks only record where the pointer is, what it is over and whether a button
 * is held. tick() then compares that record with the previous tick's, and decides whether to show,
 * swap or hide the tip. The tip is a child of the watched component, so its position is converted
 * from screen to local coordinates.
 */
#include "ui/TipWindow.h"

namespace orv
{
TipWindow::TipWindow (juce::Component& w, int delayMs) : juce::Component ("tooltip"), watched (w), delay (delayMs)
{
    setAlwaysOnTop (true);
    setOpaque (true);
    // Keeps the tip from becoming the component under the pointer.
    setInterceptsMouseClicks (false, false);
    watched.addChildComponent (this);
    watched.addMouseListener (&pointer, true);
}

TipWindow::~TipWindow()
{
    watched.removeMouseListener (&pointer);
}

void TipWindow::pointed (const juce::MouseEvent& e, Event event)
{
    under = e.originalComponent;
    at = e.getScreenPosition().toFloat();
    if (event == Event::down)
        downAt = at;
    if (event == Event::down || event == Event::up)
        buttonDown = event == Event::down;
    // a click or a wheel hides the tip shown, as JUCE's tooltips do
    dismissed = dismissed || ((event == Event::down || event == Event::wheel) && isVisible());
}

void TipWindow::left (const juce::MouseEvent& e)
{
    // between two components the next one's enter follows; out of the window, nothing does
    if (under.getComponent() == e.originalComponent)
        under = nullptr;
}

juce::String TipWindow::tipFor (juce::Component* c) const
{
    if (c == nullptr || buttonDown || ! c->isShowing())
        return {};
    if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
        if (! c->isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();
    return {};
}

void TipWindow::tick (juce::uint32 now)
{
    auto* comp = under.getComponent();
    const auto tip = tipFor (comp);
    const bool movedQuickly = at.getDistanceFrom (lastAt) > 12;
    const bool changed = tip != lastTip || comp != lastComponent;
    const bool dismiss = dismissed;
    dismissed = false;
    // Kept for comparison only and never dereferenced, since the component may be gone by the next
    // tick.
    lastComponent = comp;
    lastTip = tip;
    lastAt = at;
    // Restarts the delay: with 700 ms and a change at 1000, the tip waits for the first tick after
    // 1700.
    if (changed || dismiss || movedQuickly)
        lastChange = now;

    // hiddenOnce keeps the initial lastHide of 0 from counting as a recent hide.
    if (isVisible() || (hiddenOnce && now - lastHide < 500))
    {
        // a tip shown, or just gone: the next one comes at once
        if (comp == nullptr || dismiss || tip.isEmpty())
            hide (now);
        else if (changed)
            show (tip);
    }
    else if (tip.isNotEmpty() && tip != tipShowing && now - lastChange > (juce::uint32) delay)
        show (tip);
}

void TipWindow::show (const juce::String& tip)
{
    if (at == downAt) // not over the button just clicked
        return;
    if (tipShowing != tip)
    {
        tipShowing = tip;
        repaint();
    }
    setBounds (getLookAndFeel().getTooltipBounds (tip, watched.getLocalPoint (nullptr, at.roundToInt()), watched.getLocalBounds()));
    setVisible (true);
    toFront (false);
}

void TipWindow::hide (juce::uint32 now)
{
    if (! isVisible())
        return;
    // Cleared so that tick() can show the same text again, as it skips a tip equal to tipShowing.
    tipShowing.clear();
    setVisible (false);
    lastHide = now;
    hiddenOnce = true;
}

void TipWindow::paint (juce::Graphics& g)
{
    getLookAndFeel().drawTooltip (g, tipShowing, getWidth(), getHeight());
}
} // namespace orv
