#include "page_run.h"
#include "platform/error_qt.h"

#include "OcrImgItem.h"

OcrImgItemRecord pageAfterRun(const OcrImgItemRecord &before, const RunResult &result)
{
    OcrImgItemRecord after = before;
    after.isRunning = false;
    if (result.recognised() && result.results) {
        after.isSuc = true;
        after.errStr = result.warning;
        after.errCode = platform::ErrorCode::None;
        after.htmlResult = result.html;
        after.ocrres = OcrImgItem::serializeResults(*result.results);
        after.viewSrc = result.viewSrc;
        after.recWidth = result.recognisedSize.width();
        after.recHeight = result.recognisedSize.height();
        return after;
    }
    if (!before.isSuc) {
        after.isSuc = false;
        after.errStr = result.recognised() ? QStringLiteral("The run ended without a result.")
                                           : platform::qText(result.error);
        after.errCode = result.recognised() ? platform::ErrorCode::Unknown : result.error.code;
    }
    return after;
}
