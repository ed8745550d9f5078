#pragma once

// The product texts published to the interface and used by the update check.
namespace prodinfo {

// Shown through the translator (context "QObject").
inline constexpr const char PROD_NAME[] = "Lexiro Image To Text Converter for Mac";
inline constexpr const char PROD_VER[] = "3.1.3";
// The program named in the files it writes (a PDF's producer, hOCR's ocr-system): the same
// on every platform.
inline constexpr const char PROD_WRITER[] = "Lexiro Image To Text Converter";
inline constexpr int PROD_VERID = 3;
// The application identifier: the name of the per-user data folder and the product id sent to
// the update service.
inline constexpr const char PROD_UID[] = "lexiro_img2text_mac";

} // namespace prodinfo
