// Show health from the main component, with a device driven by hand: the ledger gathered from
// the disk and the device during a take and saved beside it, the input watch's warnings, their
// marks and their silencing, and the marker list's loss rows.
#include "controller/Menus.h"
#include "tests/gui/ArrangeFixture.h"
#include "tests/gui/MainComponentHarness.h"
#include "tests/gui/ScreenModel.h"
#include "tests/gui/TracksRig.h"
#include "tests/support/AnnouncingDevice.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

juce::StringArray strings (std::initializer_list<juce::String> items)
{
    juce::StringArray a;
    for (const auto& i : items)
        a.add (i);
    return a;
}

struct Rig : DeviceRig
{
    explicit Rig (int tracks = 3) : DeviceRig (tracks) {}

    // One block per call; `dead` inputs give exact zeros, the others a moving signal.
    void feed (int blocks, std::vector<int> dead = {})
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < inputs.getNumChannels(); ++c)
                for (int i = 0; i < block; ++i)
                {
                    const bool off = std::find (dead.begin(), dead.end(), c) != dead.end();
                    inputs.setSample (c, i, off ? 0.0f : 0.1f * (float) ((fed + i) % 50) / 50.0f + 0.01f);
                }
            deliver();
            fed += block;
            // the 33 ms heartbeat: about six blocks of 256 at 48 kHz
            if (++sinceTick == 6)
            {
                sinceTick = 0;
                m.timerCallback();
            }
        }
    }

    std::int64_t fed = 0;
    int sinceTick = 0;
};

TEST (ShowHealth, DiskGapsAndOverrunsAreKeptAtTheirPlaceAndSavedDuringTheTake)
{
    Rig r (2);
    auto& m = r.m;
    auto& rec = r.harness.engine.recorder;
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    rec.writerAllowance = 0; // the disk stalls: the ring fills, then blocks are lost

    std::int64_t firstLost = -1;
    for (int b = 0; b < 1600; ++b)
    {
        const auto before = rec.lost.load();
        r.feed (1);
        if (firstLost < 0 && rec.lost.load() > before)
            firstLost = rec.total.load() - Rig::block;
    }
    ASSERT_GT (firstLost, 0);
    const auto lost = rec.lost.load();
    rec.writerAllowance = -1;
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    for (int i = 0; i < 500 && rec.fifo.getNumReady() > 0; ++i)
        juce::Thread::sleep (5);
    r.feed (6); // the next block that fits ends the gap; the tick takes it

    const auto* take = m.openTakeRecord();
    ASSERT_NE (take, nullptr);
    ASSERT_EQ (take->losses.size(), 1u);
    EXPECT_EQ (take->losses[0], (LossSpan { firstLost, lost, LossCause::disk }));

    // The device counts two overruns before a block: kept at that block's place.
    const auto at = rec.total.load();
    r.device.xruns = 2;
    r.feed (6);
    ASSERT_EQ (take->losses.size(), 2u);
    EXPECT_EQ (take->losses[1], (LossSpan { at, 2 * Rig::block, LossCause::overrun }));
    EXPECT_TRUE (m.alert.contains (juce::String::fromUTF8 ("Interface en surcharge : 1 décrochage"))) << m.alert;

    // Saved through the saver while the take runs, within a second.
    r.feed (6 * 31);
    m.saves.flush();
    const auto dateJson = m.show->dir.getChildFile ("date.json");
    EXPECT_EQ (jsonValues (dateJson, { "prises.0.en_cours", "prises.0.pertes.0.position", "prises.0.pertes.0.longueur",
                                       "prises.0.pertes.0.cause", "prises.0.pertes.1.cause" }).joinIntoString ("|"),
               strings ({ "true", juce::String (firstLost), juce::String (lost), "\"disque\"", "\"surcharge\"" }).joinIntoString ("|"));

    // A mirror that lost blocks hands them in the same way.
    m.keepLoss ({ at + 1000, 480, LossCause::mirror });
    m.stopClicked();
    m.stopClicked();
    ASSERT_FALSE (m.isRecording());
    EXPECT_TRUE (m.alert.startsWith ("Disque trop lent")) << "the disk's banner stays after the take, as before";
    const auto& filed = m.show->takes[0];
    ASSERT_EQ (filed.losses.size(), 3u);
    EXPECT_EQ (filed.losses[2].cause, LossCause::mirror);
    EXPECT_EQ (jsonValues (dateJson, { "prises.0.pertes.2.cause" }).joinIntoString ("|"), strings ({ "\"copie\"" }).joinIntoString ("|"));

    // The marker list shows them in time order, in rows of their own; a click cues.
    m.sidePanel.markerList.refresh();
    auto& list = m.sidePanel.markerList;
    ASSERT_EQ (list.getNumRows(), 3);
    ASSERT_NE (list.lossAt (1), nullptr);
    EXPECT_EQ (list.lossAt (1)->position, at);
    EXPECT_EQ (MarkerListView::lossName (*list.lossAt (0)), "Perte : disque");
}

// A loaded server counts overruns on every tick: the banner's count is told again once a
// second, which repaints the banner alone once it shows, and the bands saved each second
// repaint the timeline from the first new band on; what the window shows then is the window
// painted whole.
TEST (ShowHealth, OverrunsOnEveryTickRepaintTheBannerAndTheNewBandsOnly)
{
    Rig r (2);
    auto& m = r.m;
    m.setSize (1600, 1000);
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    r.feed (60);
    ScreenModel screen (m);
    const auto window = m.getLocalBounds();
    const auto headers = m.getLocalArea (&m.arrange, m.arrange.headerArea.withWidth (160)); // left of the meters
    int bannerTicks = 0, timelineRepaints = 0;
    for (int t = 0; t < 70; ++t)
    {
        const auto banner = m.bannerArea;
        r.device.xruns += 1;
        r.feed (6); // one tick
        if (t > 0)
        {
            EXPECT_FALSE (screen.dirty.containsRectangle (window)) << "tick " << t << " repainted the whole window";
            EXPECT_FALSE (screen.dirty.intersects (headers)) << "tick " << t << " repainted the track headers";
            bannerTicks += screen.dirty.intersects (banner) ? 1 : 0;
            timelineRepaints += screen.dirty.intersects (m.getLocalArea (&m.arrange, m.arrange.laneArea)) ? 1 : 0;
        }
        screen.update();
    }
    EXPECT_GE (bannerTicks, 2) << "the banner follows the count";
    EXPECT_LE (bannerTicks, 4) << "the banner's count is told again once a second, not at every tick";
    EXPECT_GT (timelineRepaints, 0);
    ASSERT_NE (m.openTakeRecord(), nullptr);
    EXPECT_GE (m.openTakeRecord()->losses.size(), 60u);
    for (int t = 0; t < 31; ++t) // the overruns stop: the last ones are drawn at the next save
    {
        r.feed (6);
        screen.update();
    }
    juce::Point<int> at;
    const auto bands = m.getLocalArea (&m.arrange, m.arrange.rulerArea.getUnion (m.arrange.laneArea));
    EXPECT_EQ (differences (screen.shown(), screen.fresh(), m.bannerArea, &at), 0) << "stale banner at " << at.x << "," << at.y;
    EXPECT_EQ (differences (screen.shown(), screen.fresh(), bands, &at), 0) << "stale band at " << at.x << "," << at.y;
}

TEST (ShowHealth, ADeadInputIsFlaggedNamedListedAndClearedOnItsReturn)
{
    Rig r (3);
    auto& m = r.m;
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    r.feed (300); // 1.6 s of signal everywhere
    const auto cut = r.fed;
    // 10.5 s without input 2 (track 2 is slot 1)
    r.feed ((int) (48000 * 10.5 / Rig::block), { 1 });
    EXPECT_EQ (m.inputFlags (1), 1 << (int) InputFault::silence);
    EXPECT_EQ (m.inputFlags (0), 0);
    EXPECT_EQ (m.inputFlags (2), 0);
    EXPECT_EQ (m.status, "Piste 2 " + juce::String::fromUTF8 ("« ") + m.shownTrackName (1)
                             + juce::String::fromUTF8 (" » : plus de signal depuis 10 s"));
    const auto* take = m.openTakeRecord();
    ASSERT_EQ (take->alerts.size(), 1u);
    EXPECT_EQ (take->alerts[0].track, 1);
    EXPECT_EQ (take->alerts[0].fault, InputFault::silence);
    EXPECT_NEAR ((double) take->alerts[0].start, (double) cut, 1600.0) << "from the cut, within a tick";
    EXPECT_EQ (take->alerts[0].end, -1);

    // The signal comes back: cleared at the next tick, the alert closed there.
    const auto back = r.fed;
    r.feed (12);
    EXPECT_EQ (m.inputFlags (1), 0);
    EXPECT_NEAR ((double) take->alerts[0].end, (double) back, 2 * 1600.0);

    // Dead again, silenced from the track's menu: no mark, no new alert, recording goes on.
    r.feed ((int) (48000 * 10.5 / Rig::block), { 1 });
    EXPECT_NE (m.inputFlags (1), 0);
    ASSERT_EQ (take->alerts.size(), 2u);
    run (menus::channel (m, 1, {}), juce::String::fromUTF8 ("Ne plus signaler cette piste pendant la prise"));
    EXPECT_EQ (m.inputFlags (1), 0);
    EXPECT_GE (take->alerts[1].end, take->alerts[1].start) << "closed when silenced";
    r.feed (12);
    r.feed ((int) (48000 * 10.5 / Rig::block), { 1 });
    EXPECT_EQ (take->alerts.size(), 2u);
    EXPECT_TRUE (m.isRecording());

    m.stopClicked();
    m.stopClicked();
    EXPECT_EQ (jsonValues (m.show->dir.getChildFile ("date.json"), { "prises.0.alertes_entrees.0.piste", "prises.0.alertes_entrees.0.type" }).joinIntoString ("|"),
               strings ({ "1", "\"silence\"" }).joinIntoString ("|"));
}

TEST (ShowHealth, OverrunsAloneWarnDuringTheTakeAndLeaveTheirAmountInTheStatus)
{
    Rig r (2);
    auto& m = r.m;
    r.feed (12);
    r.device.xruns = 3; // before the take: none of its business
    r.feed (12);
    m.recordClicked();
    r.feed (12);
    EXPECT_TRUE (m.openTakeRecord()->losses.empty());
    r.device.xruns = 4;
    r.feed (12);
    EXPECT_EQ (m.alert, juce::String::fromUTF8 ("Interface en surcharge : 1 décrochage, 0.01 s."));
    m.stopClicked();
    m.stopClicked();
    EXPECT_TRUE (m.alert.isEmpty());
    EXPECT_TRUE (m.status.startsWith (juce::String::fromUTF8 ("Prise 1 enregistrée : ")));
    EXPECT_TRUE (m.status.endsWith (juce::String::fromUTF8 (" · Interface en surcharge : 1 décrochage, 0.01 s."))) << m.status;
    EXPECT_EQ (m.show->takes[0].losses.size(), 1u);
}

// What the window is asked to draw again, in its own coordinates.
struct Invalidations : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++whole;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    std::int64_t pixels() const
    {
        std::int64_t sum = 0;
        for (const auto& a : areas)
            sum += (std::int64_t) a.getWidth() * a.getHeight();
        return sum;
    }

    int whole = 0;
    std::vector<juce::Rectangle<int>> areas;
};

// A loaded machine's server counts overruns all the time: the window draws again their own
// columns and the banner's line, the banner's amount changes once a second, and no more.
TEST (ShowHealth, OverrunsOnEveryTickRedrawTheirColumnsAndTheBannerOnceASecond)
{
    Rig r (2);
    auto& m = r.m;
    m.setVisible (true);
    m.recordClicked();
    r.feed (60);
    auto* seen = new Invalidations;
    m.setCachedComponentImage (seen); // the window owns it
    seen->whole = 0; // setting it repaints
    r.feed (6 * 30);
    const auto quiet = seen->pixels(); // a second of a take without loss
    ASSERT_EQ (seen->whole, 0);
    seen->areas.clear();

    juce::StringArray banners;
    for (int tick = 0; tick < 90; ++tick)
    {
        r.device.xruns += 1;
        r.feed (6);
        if (banners.isEmpty() || banners[banners.size() - 1] != m.alert)
            banners.add (m.alert);
    }
    EXPECT_EQ (seen->whole, 1) << "the window is laid out again once, when the banner comes";
    EXPECT_LE (banners.size(), 4) << banners.joinIntoString ("\n");
    EXPECT_TRUE (banners[0].contains (juce::String::fromUTF8 ("1 décrochage"))) << "the first at once: " << banners[0];

    // Each span's columns from the ruler down, and little else beyond the quiet take's share.
    const auto* take = m.openTakeRecord();
    ASSERT_EQ (take->losses.size(), 90u);
    auto& v = m.arrange;
    const auto timeline = m.getLocalArea (&v, v.rulerArea.getUnion (v.laneArea));
    for (const auto& span : take->losses)
    {
        const auto x = m.getLocalPoint (&v, juce::Point<float> (v.xOf ((double) span.position / 48000.0), 0.0f)).x;
        const bool drawn = std::any_of (seen->areas.begin(), seen->areas.end(), [&] (const juce::Rectangle<int>& a) {
            return a.getX() <= x && a.getRight() >= x + 2.0f && a.getY() <= timeline.getY() && a.getBottom() >= timeline.getBottom();
        });
        EXPECT_TRUE (drawn) << "the span at " << span.position;
    }
    const auto second = (std::int64_t) (v.pixelsPerSecond + 8) * timeline.getHeight();
    EXPECT_LE (seen->pixels(), 3 * quiet + 4 * ((std::int64_t) m.bannerArea.getWidth() * m.bannerArea.getHeight() + second))
        << "quiet second " << quiet;

    r.feed (6 * 31);
    EXPECT_TRUE (m.alert.startsWith (juce::String::fromUTF8 ("Interface en surcharge : 90 décrochages"))) << m.alert;
    m.stopClicked();
    m.stopClicked();
    EXPECT_TRUE (m.status.endsWith (juce::String::fromUTF8 (" · Interface en surcharge : 90 décrochages, 0.48 s."))) << m.status;
    m.setCachedComponentImage (nullptr);
}

// The loss band in the ruler and the flagged input's frame on its meter, in both themes.
TEST (ShowHealth, TheBandAndTheMarkShowInBothThemes)
{
    Rig r (3);
    auto& m = r.m;
    m.recordClicked();
    r.feed (300);
    r.feed ((int) (48000 * 10.5 / Rig::block), { 1 });
    ASSERT_NE (m.inputFlags (1), 0);
    m.keepLoss ({ 48000 * 4, 48000, LossCause::disk });
    r.feed (6, { 1 });
    ASSERT_NE (m.inputFlags (1), 0);

    auto& v = m.arrange;
    int row = -1;
    for (size_t i = 0; i < v.rows.size(); ++i)
        if (v.rows[i].channel == 1)
            row = (int) i;
    ASSERT_GE (row, 0);
    const auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 60;
    };
    for (bool light : { false, true })
    {
        m.applyTheme (light);
        juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true);
        {
            juce::Graphics g (image);
            v.paintEntireComponent (g, true);
        }
        const int bandX = (int) v.xOf (4.5), rulerY = v.rulerArea.getY() + 30;
        const auto band = image.getPixelAt (bandX, rulerY), outside = image.getPixelAt ((int) v.xOf (2.0), rulerY);
        EXPECT_GT (band.getRed() - band.getGreen(), 60) << "red band in the ruler, light " << light << ": " << band.toString();
        EXPECT_LT (outside.getRed() - outside.getGreen(), 30) << "none beside it, light " << light;
        const int y = (int) (row * v.trackHeight - v.scrollY) + v.headerArea.getY() + 2;
        const auto frame = image.getPixelAt (v.headerArea.getX() + 166, y + (int) (v.trackHeight / 2));
        EXPECT_TRUE (near (frame, orvo::ui::Palette::amber)) << "the meter's frame, light " << light << ": " << frame.toString();
        const int other = row == 0 ? 1 : 0;
        const int y0 = (int) (other * v.trackHeight - v.scrollY) + v.headerArea.getY() + (int) (v.trackHeight / 2);
        EXPECT_FALSE (near (image.getPixelAt (v.headerArea.getX() + 166, y0), orvo::ui::Palette::amber)) << "another track has none";
    }
    m.applyTheme (false);
    m.stopClicked();
    m.stopClicked();
}

TEST (ShowHealth, TheWatchTurnedOffFlagsNothing)
{
    Rig r (2);
    auto& m = r.m;
    m.setInputWatch (false);
    m.recordClicked();
    r.feed (300);
    r.feed ((int) (48000 * 10.5 / Rig::block), { 0 });
    EXPECT_EQ (m.inputFlags (0), 0);
    EXPECT_TRUE (m.openTakeRecord()->alerts.empty());
    m.stopClicked();
    m.stopClicked();
}
} // namespace
