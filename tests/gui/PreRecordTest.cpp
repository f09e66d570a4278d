// Pre-record from the main component, with a device driven by hand: what a take begins with,
// where its titles and markers land, its start time, the date question's time, and what empties
// the kept span.
#include "controller/PreRecord.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

constexpr int block = DeviceRig::block;
constexpr std::int64_t second = 48000;

struct Rig : DeviceRig
{
    explicit Rig (int seconds) : DeviceRig (4)
    {
        m.setPreRecord (seconds);
        m.updatePreRoll(); // the tick's work
    }

    Engine& engine() { return harness.engine; }
    juce::File dateJson() const { return m.show->dir.getChildFile ("date.json"); }
    void feedFrames (std::int64_t frames)
    {
        for (std::int64_t f = 0; f < frames; f += block)
            deliver();
    }
    void stop()
    {
        m.stopClicked();
        m.stopClicked();
        ASSERT_FALSE (m.isRecording());
    }
};

std::int64_t blocksOf (std::int64_t frames) { return (frames + block - 1) / block * block; }
} // namespace

// Record takes the span before the press: the take begins with it, its length counts it, and an
// M or N pressed during the take lands the span further in; date.json files the count and a start
// time the span earlier.
TEST (PreRecord, TakeBeginsTheSpanEarlierAndItsPositionsFollow)
{
    Rig r (5);
    auto& m = r.m;
    m.show->setlist = { "Intro", "Ballade" };
    ASSERT_EQ (r.engine().preRoll.tracks(), (std::vector<int> { 0, 1, 2, 3 }));
    r.feedFrames (7 * second);

    const auto before = juce::Time::currentTimeMillis();
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    const auto after = juce::Time::currentTimeMillis();
    r.feedFrames (10 * block);
    EXPECT_EQ (r.engine().recorder.prefixFrames.load(), 5 * second);
    EXPECT_TRUE (m.keyPressed (juce::KeyPress ('m')));
    EXPECT_TRUE (m.keyPressed (juce::KeyPress ('n')));
    EXPECT_EQ (m.show->markers.back().position, 5 * second + 10 * block);
    EXPECT_EQ (m.show->songs.back().position, 5 * second + 10 * block);

    m.settlePreRecord();
    const auto values = jsonValues (r.dateJson(), { "prises.0.preenregistrement", "prises.0.debut" });
    EXPECT_EQ (values[0], juce::String (5 * second));
    const auto start = values[1].getLargeIntValue();
    EXPECT_GE (start, before - 5000);
    EXPECT_LE (start, after - 5000);

    r.stop();
    const auto* take = m.openTakeRecord();
    ASSERT_NE (take, nullptr);
    EXPECT_EQ (take->length, 5 * second + 10 * block);
    EXPECT_EQ (take->preRecord, 5 * second);
    EXPECT_EQ (r.engine().player.takeLength(), take->length); // the files hold it
}

// The date question's time is covered: the take begins the span before the press, not before
// the answer, as far as what was kept reaches; kept audio broken by a change starts after it.
TEST (PreRecord, DateQuestionTimeIsCoveredAndChangesEmptyTheSpan)
{
    struct Case
    {
        const char* what;
        std::int64_t keptBeforePress, question;
        int change; // 0 none, 1 arming, 2 device start, 3 patch, 4 rate, at the press
        std::int64_t expected;
    } cases[] = {
        { "question of 4 s", 6 * second, 4 * second, 0, 5 * second + blocksOf (4 * second) },
        { "question of 4 s, little kept", 2 * second, 4 * second, 0, blocksOf (2 * second) + blocksOf (4 * second) },
        { "a track armed at the press", 6 * second, 4 * second, 1, blocksOf (4 * second) },
        { "the device started again", 6 * second, 4 * second, 2, blocksOf (4 * second) },
        { "a track patched elsewhere", 6 * second, 4 * second, 3, blocksOf (4 * second) },
        { "another rate", 6 * second, 4 * second, 4, blocksOf (4 * second) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig r (5);
        auto& m = r.m;
        r.m.tour->channels[3].armed = false;
        r.m.updatePreRoll();
        r.feedFrames (20 * block);
        r.m.recordClicked();
        r.feedFrames (4 * block);
        r.stop();
        m.show->date = "2020-01-01"; // an older date holding a take: the question is asked

        std::function<void (int)> answer;
        m.askQuestion = [&] (const juce::MessageBoxOptions&, std::function<void (int)> a) { answer = std::move (a); };
        r.feedFrames (c.keptBeforePress);
        m.startRecording (false);
        ASSERT_FALSE (m.isRecording());
        ASSERT_TRUE (answer != nullptr);
        if (c.change == 1)
            m.tour->channels[3].armed = true;
        else if (c.change == 2)
            r.engine().audioDeviceAboutToStart (&r.device);
        else if (c.change == 3)
            r.engine().patchIn[1] = 3;
        else if (c.change == 4)
        {
            r.device.rate = 44100.0;
            r.engine().audioDeviceAboutToStart (&r.device);
        }
        if (c.change == 1 || c.change == 4)
            m.updatePreRoll(); // the next tick
        r.feedFrames (c.question);
        answer (2);
        ASSERT_TRUE (m.isRecording()) << m.alert;
        r.feedFrames (block);
        EXPECT_EQ (r.engine().recorder.prefixFrames.load(), c.expected);
        r.stop();
        EXPECT_EQ (m.openTakeRecord()->length, c.expected + block);
    }
}
