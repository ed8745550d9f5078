#pragma once

#include <string>

namespace ocr {

// Why the picture in the file at `path` is incomplete, or an empty string when it looks whole.
// A picture cut short (an interrupted copy or download) still decodes to its first part, so the
// decoders alone would report it as a complete page. JPEG files are walked marker by marker to
// their end-of-image marker, PNG files chunk by chunk to their end chunk; other formats are not
// checked. Reads the file; never throws.
std::string image_incomplete_reason(const char *path);

// The same for a file already in memory.
std::string image_incomplete_reason(const std::string &bytes);

} // namespace ocr
