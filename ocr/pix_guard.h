#pragma once

#include <leptonica/allheaders.h>

#include <memory>

namespace ocr {

// Owns a Leptonica image: it is destroyed on every way out of its scope, thrown or returned.
struct PixDestroyer
{
    void operator()(Pix *pix) const
    {
        if (pix)
            pixDestroy(&pix);
    }
};
using PixPtr = std::unique_ptr<Pix, PixDestroyer>;

} // namespace ocr
