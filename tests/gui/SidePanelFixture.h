#pragma once
// The side panel's tests: a main component opened on a known date, clicks on rows and tabs, and
// a recording driven block by block.
#include "tests/gui/MainComponentHarness.h"
#include "tests/support/AnnouncingDevice.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace orv::test
{
/* tests/fixtures/sidepanel/Tournee, date "2024-09-14 Nantes", rate 48000:
     setlist  Intro, Ouverture, Balade, Intro, Final, Rappel, Bis
     takes    1 (480000 samples), 2 (9600000 samples, opened last)
     songs    Intro 2@0, Ouverture 2@2880000, Rappel 1@240000, Ouverture 2@1440000,
              Final 2@7200000, Balade 2@7200000
     markers  m1 Larsen 2@1440000, m2 Accord 2@300000, m3 Retour 1@100000, m4 Voix 2@1440000,
              m5 Fin 2@7200000 */
struct PanelRig
{
    explicit PanelRig (std::function<void (juce::PropertiesFile&)> prepare = {})
        : root (copyTour (temp)), harness (root, std::move (prepare)), m (*harness.main)
    {
        engine().audioDeviceAboutToStart (&device); // playback and recording run at 48000
    }

    ~PanelRig()
    {
        if (m.isRecording())
            stopRecording();
    }

    static juce::File copyTour (const TempDir& into)
    {
        const auto target = into / "racine";
        fixture ("sidepanel").copyDirectoryTo (target);
        const auto date = target.getChildFile ("Tournee/2024-09-14 Nantes");
        silentWav (date.getChildFile ("Audio/Prise 1/01 Kick.wav"), 480000);
        silentWav (date.getChildFile ("Audio/Prise 2/01 Kick.wav"), 9600000);
        return target;
    }

    // A 16-bit mono WAV file of silence, left sparse: the takes are minutes long.
    static void silentWav (const juce::File& file, std::int64_t frames)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        const auto bytes = (juce::uint32) (frames * 2);
        juce::MemoryOutputStream header;
        header.write ("RIFF", 4);
        header.writeInt ((int) (36 + bytes));
        header.write ("WAVEfmt ", 8);
        header.writeInt (16);
        header.writeShort (1); // PCM
        header.writeShort (1); // mono
        header.writeInt (48000);
        header.writeInt (48000 * 2);
        header.writeShort (2);
        header.writeShort (16);
        header.write ("data", 4);
        header.writeInt ((int) bytes);
        ASSERT_TRUE (file.replaceWithData (header.getData(), header.getDataSize()));
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (header.getDataSize() + bytes)), 0);
    }

    Engine& engine() { return harness.engine; }
    SetlistView& setlist() { return m.sidePanel.setlistView; }
    MarkerListView& markers() { return m.sidePanel.markerList; }
    juce::File dateJson() const { return m.show->dir.getChildFile ("date.json"); }

    // The date as it stands on disk.
    Show savedDate() const
    {
        m.saves.flush(); // saves made during a take are written on their own thread
        juce::StringArray problems;
        auto tour = Tour::load (root.getChildFile ("Tournee"), problems);
        EXPECT_TRUE (problems.isEmpty()) << problems.joinIntoString (", ").toStdString();
        for (const auto& show : tour->shows)
            if (show->date == "2024-09-14")
                return { show->dir, show->date, show->venue, show->setlist, show->takes, show->songs, show->markers };
        ADD_FAILURE() << "the date is gone";
        return {};
    }

    // A take in the open date, `blocks` blocks of 256 samples into it.
    void startRecording (int blocks)
    {
        m.startRecording (true);
        ASSERT_TRUE (m.isRecording()) << m.alert;
        feed (blocks);
    }

    void feed (int blocks)
    {
        juce::AudioBuffer<float> in (1, 256), out (1, 256);
        in.clear();
        for (int b = 0; b < blocks; ++b)
            engine().audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), 1, out.getArrayOfWritePointers(), 1,
                                                       256, {});
        ASSERT_TRUE (waitUntil ([&] { return engine().recorder.total.load() >= blocks * 256; }, 5000));
    }

    void stopRecording()
    {
        m.stopClicked();
        m.stopClicked();
    }

    // Playback requested from the player (start and loop), as the reader thread sees it.
    Player::Span requested()
    {
        const std::lock_guard<std::mutex> g (engine().player.requestLock);
        return engine().player.requested;
    }

    TempDir temp;
    juce::File root;
    AnnouncingDevice device { { 0 }, { 0 } };
    MainHarness harness;
    MainComponent& m;
};

// A mouse event at `p` in `c`'s coordinates, as the framework would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    const auto pos = p.toFloat();
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, pos, now,
             clicks, false };
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys ctrlClick { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

// Presses and releases the mouse on a row of the list, through the list's own row component.
// As the framework does, the release carries the buttons held before it, and the second
// release of a double-click is followed by the double-click.
inline void clickRow (juce::ListBox& list, int row, juce::ModifierKeys mods = leftButton, int clicks = 1)
{
    const auto inList = list.getRowPosition (row, true).getCentre();
    auto* rowComponent = list.getComponentAt (inList);
    ASSERT_TRUE (rowComponent != nullptr && rowComponent != &list) << "row " << row << " is not on screen";
    const auto centre = rowComponent->getLocalPoint (&list, inList);
    rowComponent->mouseDown (mouseAt (*rowComponent, centre, mods, clicks));
    rowComponent->mouseUp (mouseAt (*rowComponent, centre, mods, clicks));
    if (clicks >= 2)
        rowComponent->mouseDoubleClick (mouseAt (*rowComponent, centre, mods, clicks));
}

inline void doubleClickRow (juce::ListBox& list, int row)
{
    clickRow (list, row);
    clickRow (list, row, leftButton, 2);
}

// French texts written in UTF-8.
inline juce::StringArray utf8 (std::initializer_list<const char*> texts)
{
    juce::StringArray a;
    for (const auto* t : texts)
        a.add (juce::String::fromUTF8 (t));
    return a;
}

// The texts of menu items, with a trailing " (off)" for a disabled one.
inline juce::StringArray menuTexts (const std::vector<RowMenuItem>& items)
{
    juce::StringArray texts;
    for (const auto& i : items)
        texts.add (i.text + (i.enabled ? "" : " (off)"));
    return texts;
}

// Paints one row of a list model into an image.
inline juce::Image paintRow (juce::ListBoxModel& model, int row, int w, int h)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    model.paintListBoxItem (row, g, w, h, false);
    return image;
}

// How many pixels of a rectangle of the image are not transparent.
inline int inkedPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++n;
    return n;
}
} // namespace orv::test
