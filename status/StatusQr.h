#pragma once
#include <cstdint>
#include <string>
#include <vector>

/** The QR code of the page's address, for a phone's camera (libqrencode). */
namespace orv::status
{
struct QrCode
{
    int size = 0;                     // modules per side; 0 when the text could not be encoded
    std::vector<std::uint8_t> dark;   // size * size, row by row

    bool at (int x, int y) const { return dark[(size_t) (y * size + x)] != 0; }
};

QrCode qrCode (const std::string& text);
} // namespace orv::status
