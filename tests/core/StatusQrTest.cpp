// The QR code of the page's address, read back by a real decoder (zbarimg).
#include "status/StatusQr.h"
#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

using namespace orv;

TEST (StatusQr, ADecoderReadsTheAddressBack)
{
    test::TempDir temp;
    for (const std::string text : { std::string ("http://192.168.1.20:38080/?t=0123456789abcdef0123456789abcdef"),
                                    std::string ("http://10.0.0.5:65535/?t=ffffffffffffffffffffffffffffffff") })
    {
        const auto code = status::qrCode (text);
        ASSERT_GT (code.size, 20);
        // A plain grey-map picture, 4 pixels a module, with the 4-module white margin.
        const int scale = 4, margin = 4, side = (code.size + 2 * margin) * scale;
        std::string pgm = "P5\n" + std::to_string (side) + " " + std::to_string (side) + "\n255\n";
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const int mx = x / scale - margin, my = y / scale - margin;
                const bool dark = mx >= 0 && my >= 0 && mx < code.size && my < code.size && code.at (mx, my);
                pgm += (char) (dark ? 0 : 255);
            }
        const auto file = temp / "qr.pgm";
        ASSERT_TRUE (file.replaceWithData (pgm.data(), pgm.size()));
        juce::ChildProcess zbar;
        // Standard output only: zbarimg talks about D-Bus on its error output.
        ASSERT_TRUE (zbar.start (juce::StringArray { "zbarimg", "--quiet", "--raw", file.getFullPathName() }, juce::ChildProcess::wantStdOut));
        const auto out = zbar.readAllProcessOutput().trim();
        EXPECT_EQ (out, juce::String (text));
    }
    EXPECT_EQ (status::qrCode ("").size, 0);
}
