/*
 * Encodes a text with libqrencode and copies its modules into a plain struct, so the library's
 * object is freed here.
 */
#include "status/StatusQr.h"

#include <qrencode.h>

namespace orv::status
{
QrCode qrCode (const std::string& text)
{
    QrCode code;
    if (text.empty())
        return code;
    QRcode* made = QRcode_encodeString8bit (text.c_str(), 0, QR_ECLEVEL_M);
    if (made == nullptr)
        return code;
    code.size = made->width;
    code.dark.resize ((size_t) (made->width * made->width));
    // Only the lowest bit says dark or light.
    for (size_t i = 0; i < code.dark.size(); ++i)
        code.dark[i] = made->data[i] & 1;
    QRcode_free (made);
    return code;
}
} // namespace orv::status
