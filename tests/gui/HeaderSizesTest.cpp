// The header of the main window and the timeline's top row over window sizes, down to the
// minimum (1360 x 760): every control shown, none over another, every text at 11 pixels or more.
#include "tests/gui/MainComponentHarness.h"
#include "ui/OrvoLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;
using orvo::ui::OrvoLookAndFeel;

juce::String u (const char* text) { return juce::String::fromUTF8 (text); }

struct Shown
{
    juce::String what;
    juce::Rectangle<int> area; // in the main component
    juce::Font font;
    juce::String text; // the text it must show whole ({} when it has none, or may cut its own short)
    int room;          // the pixels its text is drawn in, from the control's width
    int least;         // the width below which it is not usable
};

// The size a one-line text is drawn at: the font, narrowed to fit down to the look and feel's limit.
float drawnSize (const juce::Font& font, const juce::String& text, int room)
{
    const float needed = font.getStringWidthFloat (text);
    const float scale = needed <= (float) room ? 1.0f : std::max ((float) room / needed, OrvoLookAndFeel::minimumTextScale (font.getHeight()));
    return font.getHeight() * scale;
}

bool fitsWhole (const juce::Font& font, const juce::String& text, int room)
{
    return font.getStringWidthFloat (text) * OrvoLookAndFeel::minimumTextScale (font.getHeight()) <= (float) room;
}

TEST (HeaderSizes, EveryControlShownApartAndReadableDownToTheMinimumWindow)
{
    TempDir temp;
    const auto root = temp / "racine";
    const auto tour = root.getChildFile (u ("Tournée d'été 2026 Europe"));
    tour.getChildFile ("2026-12-21 Olympia").createDirectory();
    tour.getChildFile ("tournee.json").replaceWithText (u ("{\"format\":1,\"nom\":\"Tournée d'été 2026 Europe\",\"pistes\":16,\"sorties\":16}"));
    tour.getChildFile ("2026-12-21 Olympia/date.json").replaceWithText ("{\"format\":1,\"date\":\"2026-12-21\",\"lieu\":\"Olympia\"}");
    MainHarness h (root, [&] (juce::PropertiesFile& p) {
        p.setValue ("dossier", root.getFullPathName());
        p.setValue ("derniereTournee", tour.getFullPathName());
    });
    auto& m = *h.main;
    ASSERT_EQ (m.tourButton.getButtonText(), u ("Tournée d'été 2026 Europe"));
    OrvoLookAndFeel lnf;

    struct Size
    {
        int width, height;
    };
    for (const auto size : { Size { 1360, 760 }, Size { 1400, 800 }, Size { 1440, 860 }, Size { 1600, 1000 }, Size { 1920, 1080 } })
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        m.setSize (size.width, size.height);
        auto& a = m.arrange;
        const auto in = [&] (juce::Component& c) { return m.getLocalArea (&c, c.getLocalBounds()); };
        const auto button = [&] (juce::TextButton& b, bool whole, int least) {
            return Shown { b.getButtonText(), in (b), lnf.getTextButtonFont (b, b.getHeight()), whole ? b.getButtonText() : juce::String(),
                           b.getWidth() - 4, least };
        };
        std::vector<Shown> shown {
            // The names of the tour and the date may be cut short (the menus show them whole), never shrunk.
            button (m.tourButton, false, 100), button (m.showButton, false, 100), button (m.takeButton, true, 60),
            { "horloge", m.clockArea, OrvoLookAndFeel::sans (26.0f, true), "00:00:00", m.clockArea.getWidth() - 24 - 14, 0 },
            { "info", m.infoArea, OrvoLookAndFeel::sans (12.0f, false), u ("CPU 100%  1024 smp  48 kHz  WAV24"), m.infoArea.getWidth() - 20, 0 },
            button (m.meterButton, true, 0), button (m.patchButton, true, 0), button (m.consoleButton, true, 0),
            button (m.optionsButton, true, 0),
            button (a.armAllButton, true, 0), button (a.armNoneButton, true, 0), button (a.namesButton, true, 0),
            button (a.tracksButton, true, 0), button (a.markerButton, true, 0), button (a.showAllButton, true, 0),
            button (a.zoomOut, true, 20), button (a.zoomIn, true, 20), button (a.heightDown, true, 20), button (a.heightUp, true, 20),
            button (a.setlistToggle, true, 0), button (a.markersToggle, true, 0),
            { u ("choix d'écoute"), in (a.listenChoice), lnf.getComboBoxFont (a.listenChoice), u ("Écoute stéréo, sorties 1-2"),
              a.listenChoice.getWidth() - 20, 0 },
            { u ("niveau d'écoute"), in (a.listenLevel), {}, {}, 0, 60 },
        };
        juce::Component* icons[] = { &m.homeButton, &m.stopButton, &m.playButton, &m.pauseButton, &m.recordButton, &m.loopButton };
        for (auto* icon : icons)
            shown.push_back ({ u ("icône"), in (*icon), {}, {}, 0, 32 });

        for (size_t i = 0; i < shown.size(); ++i)
        {
            const auto& s = shown[i];
            SCOPED_TRACE (s.what);
            EXPECT_FALSE (s.area.isEmpty());
            EXPECT_GE (s.area.getWidth(), s.least);
            EXPECT_TRUE (m.getLocalBounds().contains (s.area)) << s.area.toString();
            if (s.text.isNotEmpty())
            {
                EXPECT_TRUE (fitsWhole (s.font, s.text, s.room)) << s.text << " in " << s.room;
                EXPECT_GE (drawnSize (s.font, s.text, s.room), 11.0f) << s.text;
            }
            else if (s.font.getHeight() > 0.0f)
            {
                EXPECT_GE (drawnSize (s.font, s.what, s.room), 11.0f) << s.what;
            }
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE (s.area.intersects (shown[j].area)) << s.what << " " << s.area.toString() << " over "
                                                                 << shown[j].what << " " << shown[j].area.toString();
        }
    }
}
} // namespace
