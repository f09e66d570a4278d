#include "controller/MainComponent.h"

#include <array>

namespace orv
{
namespace
{
// Hands out widths from the right end of a row; never more than is left, never negative.
struct RightToLeft
{
    int x, left;

    juce::Rectangle<int> take (int width, int y, int height)
    {
        const int w = std::clamp (width, 0, left);
        left -= w;
        return { x + left, y, w, height };
    }

    void gap (int width) { left -= std::clamp (width, 0, left); }
};
} // namespace

MainLayout MainLayout::compute (const Input& in)
{
    MainLayout l;
    const int W = std::max (in.width, 0), H = std::max (in.height, 0);

    const int s = std::min (H, 24);
    l.status = { 0, H - s, W, s };
    int rest = H - s;

    const int hh = std::min (rest, 66);
    rest -= hh;

    int top = hh;
    if (in.banner)
    {
        const int b = std::min (rest, 36);
        l.banner = { 0, hh, W, b };
        rest -= b;
        top = hh + b;
    }

    const int iw = std::max (W - 20, 0);
    const int bh = std::max (hh - 28, 0);
    const int buttonY = 14, zoneY = 10, zoneH = bh + 8;

    // Narrower than 1440, the three menu buttons would be left too little room for a tour name
    // (83 pixels at the minimum window size): the fixed parts on the right give up part of their
    // width, each down to what its content needs, so that the menu buttons keep the room they
    // have at 1440. Only when that is enough; narrower still, the widths are taken from the right.
    // {full width, least width}: OPTIONS, gap, info, gap, CONSOLE, gap, PATCH, gap, VU-METRES, gap,
    // transport, gap, clock, gap.
    constexpr std::array<std::pair<int, int>, 14> parts { { { 84, 78 }, { 8, 8 }, { 236, 196 }, { 12, 8 }, { 84, 78 },
                                                           { 6, 6 }, { 70, 64 }, { 6, 6 }, { 92, 86 }, { 12, 8 },
                                                           { 284, 260 }, { 10, 8 }, { 160, 140 }, { 12, 8 } } };
    constexpr int menuRoom = 344;
    int fixed = 0, slack = 0;
    for (const auto& [full, least] : parts)
    {
        fixed += full;
        slack += full - least;
    }
    const int lacking = menuRoom - (iw - fixed);
    const bool giving = lacking > 0 && lacking <= slack;
    std::array<int, 14> width {};
    for (size_t i = 0; i < parts.size(); ++i)
        width[i] = parts[i].first - (giving ? (int) ((std::int64_t) lacking * (parts[i].first - parts[i].second) + slack - 1) / slack : 0);

    RightToLeft row { 10, iw };
    l.options = row.take (width[0], buttonY, bh);
    row.gap (width[1]);
    l.info = row.take (width[2], zoneY, zoneH);
    row.gap (width[3]);
    l.console = row.take (width[4], buttonY, bh);
    row.gap (width[5]);
    l.patch = row.take (width[6], buttonY, bh);
    row.gap (width[7]);
    l.meter = row.take (width[8], buttonY, bh);
    row.gap (width[9]);
    l.transport = row.take (width[10], zoneY, zoneH);
    row.gap (width[11]);
    l.clock = row.take (width[12], zoneY, zoneH);
    row.gap (width[13]);

    {
        const int inner = l.transport.getWidth() < 13 ? 0 : l.transport.getWidth() - 12;
        int x = l.transport.getX() + 6, left = inner;
        const int iconH = std::max (hh - 30, 0);
        // A narrowed transport shares its width among the six icons.
        const int iconW = giving ? std::min (42, (inner - 5 * 4) / 6) : 42;
        for (size_t i = 0; i < l.icons.size(); ++i)
        {
            if (i > 0)
            {
                const int g = std::min (left, 4);
                x += g;
                left -= g;
            }
            const int w = std::min (left, iconW);
            l.icons[i] = { x, 15, w, iconH };
            x += w;
            left -= w;
        }
    }

    {
        const int K = row.left;
        const int P = 34 * K / 100;
        l.tour = { 10, buttonY, P < 7 ? 0 : P - 6, bh };
        int Q = 22 * K / 100;
        if (Q < 71)
            Q = 70;
        const int R = std::min (K - P, Q);
        l.take = { 10 + K - R, buttonY, R, bh };
        l.show = { 10 + P, buttonY, K - P - R < 7 ? 0 : K - P - R - 6, bh };
    }

    l.main = { 10, top + 6, iw, std::max (rest - 12, 0) };
    if (in.patchMode)
    {
        l.patchVisible = true;
        l.patchView = l.main;
    }
    else if (in.meterMode)
    {
        l.metersVisible = true;
        l.meters = l.main;
    }
    else
    {
        l.timelineVisible = true;
        l.sidePanelVisible = in.setlistPanel || in.markersPanel;
        if (l.sidePanelVisible)
        {
            RightToLeft area { l.main.getX(), l.main.getWidth() };
            const int panel = std::min (W - 20 >= 1300 ? std::min (iw / 5, 340) : 260, iw);
            l.sidePanel = area.take (panel, l.main.getY(), l.main.getHeight());
            area.gap (8);
            l.timeline = { l.main.getX(), l.main.getY(), area.left, l.main.getHeight() };
        }
        else
        {
            l.timeline = l.main;
        }
    }
    return l;
}

void MainComponent::resized()
{
    MainLayout::Input in;
    in.width = getWidth();
    in.height = getHeight();
    in.banner = alert.isNotEmpty() || micDenied;
    in.patchMode = patchMode;
    in.meterMode = meterMode;
    in.setlistPanel = setlistPanel;
    in.markersPanel = markersPanel;
    layout = MainLayout::compute (in);

    statusArea = layout.status;
    bannerArea = layout.banner;
    clockArea = layout.clock;
    transportArea = layout.transport;
    infoArea = layout.info;

    tourButton.setBounds (layout.tour);
    showButton.setBounds (layout.show);
    takeButton.setBounds (layout.take);
    meterButton.setBounds (layout.meter);
    patchButton.setBounds (layout.patch);
    consoleButton.setBounds (layout.console);
    optionsButton.setBounds (layout.options);
    IconButton* icons[] = { &homeButton, &stopButton, &playButton, &pauseButton, &recordButton, &loopButton };
    for (size_t i = 0; i < layout.icons.size(); ++i)
        icons[i]->setBounds (layout.icons[i]);
    arrange.setBounds (layout.timeline);
    arrange.setVisible (layout.timelineVisible);
    sidePanel.setBounds (layout.sidePanel);
    sidePanel.setVisible (layout.sidePanelVisible);
    meters.setBounds (layout.meters);
    meters.setVisible (layout.metersVisible);
    patch.setBounds (layout.patchView);
    patch.setVisible (layout.patchVisible);
    // The timeline, side panel, meters and patch views take layout.timeline, layout.sidePanel,
    // layout.meters and layout.patchView when they are added.
}
} // namespace orv
