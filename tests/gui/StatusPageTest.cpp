// The status page's glue: off by default, its settings, its dialog and what it serves.
#include "controller/Menus.h"
#include "controller/StatusDialog.h"
#include "status/StatusRules.h"
#include "tests/gui/MainComponentHarness.h"

#include <gtest/gtest.h>

namespace
{
using namespace orv;
using namespace orv::test;

// Status and body of a GET on 127.0.0.1.
std::pair<int, juce::String> fetch (int port, const juce::String& target)
{
    // A refused connection gives status 0 and an empty body, which is how the dialog test sees
    // that the server has stopped listening.
    juce::StreamingSocket s;
    if (! s.connect ("127.0.0.1", port, 2000))
        return { 0, {} };
    const auto request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
    s.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    juce::MemoryBlock reply;
    char buffer[8192];
    // The reply has no length check: reading ends when the server closes the connection, when the
    // read fails, or after 3 seconds without data. Whatever arrived by then is still parsed.
    for (;;)
    {
        if (s.waitUntilReady (true, 3000) != 1)
            break;
        const int n = s.read (buffer, sizeof buffer, false);
        if (n <= 0)
            break;
        reply.append (buffer, (size_t) n);
    }
    const auto text = reply.toString();
    // getIntValue stops at the first character that is not a digit, so "200 OK" gives 200. A reply
    // without a status line gives 0, the same as a failed connection.
    return { text.fromFirstOccurrenceOf ("HTTP/1.1 ", false, false).getIntValue(), text.fromFirstOccurrenceOf ("\r\n\r\n", false, false) };
}

// Used as a channel name: pasted unescaped into a page, it would close the surrounding script
// element. The tests expect it back unchanged as plain text.
const char* const hostile = "</script><img src=x onerror=alert(1)>";
} // namespace

TEST (StatusPage, OffByDefaultWithATokenMadeOnceAndKept)
{
    // Declared before the harness so that it is destroyed after it: the main component still has
    // its root folder while it shuts down.
    TempDir temp;
    MainHarness h (temp / "racine");
    EXPECT_FALSE (h.main->statusServer.running());
    const auto token = h.properties->getValue (settings::pageEtatJeton);
    EXPECT_TRUE (status::validToken (token.toStdString())) << token;
    // Applying the settings again with the page still off must neither start the server nor
    // replace the token, since a new token would break every address already handed out.
    h.main->applyStatusPage();
    EXPECT_EQ (h.properties->getValue (settings::pageEtatJeton), token);
    EXPECT_FALSE (h.main->statusServer.running());

    const auto* item = findItem (menus::options (*h.main), juce::String::fromUTF8 ("Page d'état sur le réseau…"));
    ASSERT_NE (item, nullptr);
    EXPECT_TRUE (item->enabled);
    EXPECT_FALSE (item->ticked);
}

TEST (StatusPage, ServesTheProgramsStateWithNamesAsText)
{
    TempDir temp;
    HeldPort held; // the program binds it, right after it is let go
    const int port = held.port;
    held.release();
    const juce::String token = "0123456789abcdef0123456789abcdef";
    // The settings are written before the main component starts, so the server is expected to be
    // listening as soon as the harness is built, with no click in between.
    MainHarness h (temp / "racine", [&] (juce::PropertiesFile& p) {
        p.setValue (settings::pageEtat, true);
        p.setValue (settings::pageEtatPort, port);
        p.setValue (settings::pageEtatInterfaces, "127.0.0.1");
        p.setValue (settings::pageEtatJeton, token);
    });
    auto& m = *h.main;
    ASSERT_TRUE (m.statusServer.running()) << m.statusPageError;
    EXPECT_EQ (m.statusServer.port(), port);
    ASSERT_NE (m.tour, nullptr);
    // Three tracks with the third disarmed, so two entries are expected under "pistes".
    m.tour->trackCount = 3;
    m.tour->channels[0].name = "Kick";
    m.tour->channels[1].name = juce::String::fromUTF8 (hostile);
    m.tour->channels[2].armed = false;
    m.alert = "Disque trop lent";
    // The fields above were changed directly, so the new state is published before the page is
    // fetched.
    m.publishStatus();

    const auto [code, body] = fetch (port, "/etat.json?t=" + token);
    ASSERT_EQ (code, 200) << body;
    // Checked on the raw text, before parsing: the "<" of the hostile name has to travel in
    // escaped form. Parsing undoes the escape, which is why the name compares equal further down.
    EXPECT_FALSE (body.contains ("<"));
    const auto v = juce::JSON::parse (body);
    EXPECT_EQ (v["etat"].toString(), "arret");
    EXPECT_EQ (v["tournee"].toString(), m.tour->name);
    EXPECT_EQ (v["bandeau"].toString(), "Disque trop lent");
    ASSERT_EQ (v["pistes"].size(), 2); // the armed ones
    EXPECT_EQ (v["pistes"][0]["nom"].toString(), "Kick");
    EXPECT_EQ (v["pistes"][1]["nom"].toString(), juce::String::fromUTF8 (hostile));
    ASSERT_EQ (v["destinations"].size(), 1);
    EXPECT_EQ (v["destinations"][0]["nom"].toString(), m.rootDir.getFullPathName());
    EXPECT_GT ((double) v["destinations"][0]["secondesRestantes"], 0.0);
    {
        // With a copy, its folder is the second destination.
        const auto copyFolder = temp / "copie";
        ASSERT_TRUE (copyFolder.createDirectory());
        ASSERT_TRUE (m.useMirrorFolder (copyFolder));
        m.statusDiskSeconds = -1; // as at the next refresh
        m.publishStatus();
        const auto withCopy = juce::JSON::parse (fetch (port, "/etat.json?t=" + token).second);
        ASSERT_EQ (withCopy["destinations"].size(), 2);
        EXPECT_TRUE (withCopy["destinations"][1]["nom"].toString().endsWith (copyFolder.getFullPathName()));
        EXPECT_GT ((double) withCopy["destinations"][1]["secondesRestantes"], 0.0);
    }
    // v still holds the first reply, fetched before the copy folder was added.
    EXPECT_TRUE ((bool) v["surveillanceEntrees"]); // on by default
    EXPECT_EQ (v["entreesSignalees"].size(), 0);

    // A missing token and a wrong one are both refused with 403. The wrong one has the same shape
    // as the real one, 32 hexadecimal digits, so its value is what gets it refused.
    EXPECT_EQ (fetch (port, "/etat.json").first, 403);
    EXPECT_EQ (fetch (port, "/etat.json?t=ffffffffffffffffffffffffffffffff").first, 403);
}

// The inputs the watch flags during a take, with their track, name, fault and start; none, and
// said to be unwatched, once the watch is off.
TEST (StatusPage, ListsTheFlaggedInputsWhileTheyLast)
{
    DeviceRig r (3);
    auto& m = r.m;
    m.tour->channels[1].name = juce::String::fromUTF8 (hostile);
    // Samples delivered since the take began. It keeps the waveform continuous from one feed to
    // the next and, divided by 48000, gives the time in the take.
    std::int64_t fed = 0;
    const auto feed = [&] (double seconds, std::vector<int> dead) {
        // The cast drops a partial block, so a feed may run slightly shorter than asked. Times are
        // therefore computed from fed where precision matters.
        for (int b = 0; b < (int) (seconds * 48000 / DeviceRig::block); ++b)
        {
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < DeviceRig::block; ++i)
                {
                    const bool off = std::find (dead.begin(), dead.end(), c) != dead.end();
                    // A live input gets a ramp that repeats every 50 samples (960 Hz) and runs
                    // from 0.01 to 0.108. It never touches zero and keeps moving, while a dead
                    // input is exactly 0.
                    r.inputs.setSample (c, i, off ? 0.0f : 0.1f * (float) ((fed + i) % 50) / 50.0f + 0.01f);
                }
            r.deliver();
            fed += DeviceRig::block;
            if (b % 6 == 5) // the 33 ms heartbeat
                m.timerCallback();
        }
    };
    m.setInputWatch (true);
    m.recordClicked();
    ASSERT_TRUE (m.isRecording()) << m.alert;
    // A healthy lead-in, so that a fault start near 1.5 s cannot be mistaken for the start of the
    // take.
    feed (1.5, {});
    const double cut = (double) fed / 48000;
    // Index 1 is the second input, reported as number 2. The silence lasts long enough to be
    // flagged, and the start reported must be the moment of the cut, about 1.5 s, not the moment
    // of flagging, up to 12 s.
    feed (10.5, { 1 });

    auto s = m.statusSnapshot();
    EXPECT_TRUE (s.inputWatch);
    ASSERT_EQ (s.flaggedInputs.size(), 1u);
    const auto& f = s.flaggedInputs[0];
    EXPECT_EQ (f.number, 2);
    EXPECT_EQ (f.name, hostile);
    EXPECT_EQ (f.kind, status::InputKind::silence);
    EXPECT_NEAR (f.since, cut, 0.05) << "from the cut, within a tick and a half";
    EXPECT_NE (status::toJson (s).find ("\"entreesSignalees\":[{\"n\":2,"), std::string::npos);

    feed (0.2, {});
    EXPECT_TRUE (m.statusSnapshot().flaggedInputs.empty()) << "cleared once the signal is back";

    // The second silence begins 10.5 + 0.2 = 10.7 s after the first cut, so its start is expected
    // near 12.2 s.
    feed (10.5, { 1 });
    ASSERT_EQ (m.statusSnapshot().flaggedInputs.size(), 1u);
    EXPECT_NEAR (m.statusSnapshot().flaggedInputs[0].since, cut + 10.7, 0.05) << "the open alert's start, not the first";
    m.setInputWatch (false);
    s = m.statusSnapshot();
    EXPECT_FALSE (s.inputWatch);
    EXPECT_TRUE (s.flaggedInputs.empty());
    m.stopClicked();
    m.stopClicked();
}

TEST (StatusPage, DialogTurnsItOnShowsTheAddressAndRenewsTheToken)
{
    TempDir temp;
    HeldPort held; // the program binds it, right after it is let go
    const int port = held.port;
    held.release();
    MainHarness h (temp / "racine", [&] (juce::PropertiesFile& p) {
        p.setValue (settings::pageEtatPort, port);
        p.setValue (settings::pageEtatInterfaces, "127.0.0.1");
    });
    auto& m = *h.main;
    juce::Component* shown = nullptr;
    // The dialog is caught here instead of being put in a window. Whoever receives it owns it,
    // hence the unique_ptr below, which is declared after the harness and so deletes the dialog
    // while the main component still exists.
    m.presentDialog = [&] (const juce::String& title, juce::Component* d) {
        EXPECT_EQ (title, juce::String::fromUTF8 ("Page d'état sur le réseau"));
        shown = d;
    };
    m.statusPageDialog();
    std::unique_ptr<juce::Component> owned (shown);
    auto* dialog = dynamic_cast<StatusDialog*> (shown);
    ASSERT_NE (dialog, nullptr);
    dialog->resized();
    EXPECT_FALSE (dialog->enable.getToggleState());
    EXPECT_TRUE (dialog->state.getText().startsWith (juce::String::fromUTF8 ("Arrêtée")));

    // triggerClick only posts the click. The message loop has to run before its effects can be
    // checked.
    dialog->enable.triggerClick();
    pumpFor (20);
    ASSERT_TRUE (m.statusServer.running()) << m.statusPageError;
    EXPECT_TRUE (settings::statusPageOn (*h.properties));
    const auto old = h.properties->getValue (settings::pageEtatJeton);
    EXPECT_EQ (dialog->addressText.getText(), "http://127.0.0.1:" + juce::String (port) + "/?t=" + old);
    // The smallest QR code is 21 modules wide.
    EXPECT_GT (dialog->qr.size, 20);
    EXPECT_EQ (fetch (port, "/?t=" + old).first, 200);

    // The new token must apply to the running server at once: the old address turns to 403 and the
    // new one answers 200.
    dialog->newToken.triggerClick();
    pumpFor (20);
    const auto fresh = h.properties->getValue (settings::pageEtatJeton);
    EXPECT_NE (fresh, old);
    EXPECT_TRUE (dialog->addressText.getText().endsWith (fresh));
    EXPECT_EQ (fetch (port, "/?t=" + old).first, 403);
    EXPECT_EQ (fetch (port, "/?t=" + fresh).first, 200);

    // A taken port is said in the dialog, and the page does not listen.
    juce::StreamingSocket holder;
    // holder keeps this port occupied until it is closed below, so the server cannot bind it.
    const int taken = listenOnFreePort (holder);
    ASSERT_GT (taken, 0);
    // Setting the text without a notification changes nothing by itself; the Return handler called
    // next is what applies the port.
    dialog->port.setText (juce::String (taken), false);
    dialog->port.onReturnKey();
    EXPECT_FALSE (m.statusServer.running());
    EXPECT_TRUE (dialog->state.getText().startsWith (juce::String::fromUTF8 ("Impossible d'écouter"))) << dialog->state.getText();
    holder.close();

    // The failed port left the page switched on in the settings, so a single click turns it off.
    dialog->enable.triggerClick();
    pumpFor (20);
    EXPECT_FALSE (m.statusServer.running());
    EXPECT_FALSE (settings::statusPageOn (*h.properties));
    // This asks the first port, where the page was last served. It polls because the listening
    // socket may take a moment to close.
    EXPECT_TRUE (waitUntil ([&] { return fetch (port, "/?t=" + fresh).first == 0; }, 5000));
}
