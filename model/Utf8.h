#pragma once

#include <cstddef>

namespace orv
{
/** Whether bytes from outside are well-formed UTF-8 holding no NUL. The framework's own check
    lets overlong forms (C0 80 for a NUL) and surrogates through, and a string made of them is
    read past its end. */
inline bool strictUtf8 (const char* text, std::size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    for (std::size_t i = 0; i < size;)
    {
        const unsigned c = p[i];
        if (c == 0)
            return false;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned low = 0x80, high = 0xbf; // the allowed range of the second byte
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf; // no surrogates
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf; // nothing past U+10FFFF
        }
        else
            return false;
        if (i + extra >= size || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xbf)
                return false;
        i += extra + 1;
    }
    return true;
}
} // namespace orv
