#include "image_integrity.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace ocr {
namespace {

using Bytes = std::string;

uint8_t at(const Bytes &b, size_t i)
{
    return static_cast<uint8_t>(b[i]);
}

// JPEG: markers FF xx; most carry a two-byte length. After a start-of-scan header comes
// entropy-coded data, in which FF is followed by 00 (a stuffed byte) or a restart marker
// D0..D7; any other FF xx there is the next marker. The picture is whole when an end-of-image
// marker (FF D9) is reached by this walk.
std::string jpegProblem(const Bytes &b)
{
    size_t pos = 2;
    while (pos < b.size()) {
        if (at(b, pos) != 0xFF)
            return "the JPEG data is damaged";
        while (pos < b.size() && at(b, pos) == 0xFF)
            ++pos; // fill bytes
        if (pos >= b.size())
            break;
        const uint8_t marker = at(b, pos++);
        if (marker == 0xD9)
            return std::string();
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (pos + 2 > b.size())
            break;
        const size_t len = (size_t(at(b, pos)) << 8) | at(b, pos + 1);
        if (len < 2)
            return "the JPEG data is damaged";
        pos += len;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data up to the next real marker.
        while (pos + 1 < b.size()) {
            if (at(b, pos) == 0xFF) {
                const uint8_t next = at(b, pos + 1);
                if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7))
                    break;
            }
            ++pos;
        }
        if (pos + 1 >= b.size())
            break;
    }
    return "the JPEG file ends before the end of the picture";
}

// PNG: an 8-byte signature, then chunks of length, type, data and checksum up to "IEND".
std::string pngProblem(const Bytes &b)
{
    size_t pos = 8;
    while (pos + 8 <= b.size()) {
        const uint64_t len = (uint64_t(at(b, pos)) << 24) | (uint64_t(at(b, pos + 1)) << 16) |
                             (uint64_t(at(b, pos + 2)) << 8) | uint64_t(at(b, pos + 3));
        const std::string type = b.substr(pos + 4, 4);
        if (type == "IEND")
            return std::string();
        pos += 12 + len;
    }
    return "the PNG file ends before the end of the picture";
}

} // namespace

std::string image_incomplete_reason(const std::string &bytes)
{
    if (bytes.size() >= 3 && at(bytes, 0) == 0xFF && at(bytes, 1) == 0xD8 && at(bytes, 2) == 0xFF)
        return jpegProblem(bytes);
    static const char pngSig[] = "\x89PNG\r\n\x1a\n";
    if (bytes.size() >= 8 && bytes.compare(0, 8, pngSig, 8) == 0)
        return pngProblem(bytes);
    return std::string();
}

std::string image_incomplete_reason(const char *path)
{
    if (!path)
        return std::string();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return image_incomplete_reason(bytes);
}

} // namespace ocr
