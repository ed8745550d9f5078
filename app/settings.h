#pragma once

#include <QByteArray>
#include <QString>

// The product's built-in settings. Each has a documented default and can be overridden by an
// environment variable, read on every call.
namespace settings {

// LEXIRO_PROJECT_KEY: the Base64 text whose decoded bytes key every project file.
// Default "Wb7hKu3NpXe9RmTd5LqVc2GzSa8YfJw4". A file written with one key opens only with it.
QString projectKey();

// LEXIRO_UPDATE_URL: base address of the update service, ending in '/'.
// Default "https://update.lexiro.app/".
QString updateUrl();

// LEXIRO_LANGDATA_URL: base address of the language-data download, ending in '/'.
// Default "https://www.lexiro.app/".
QString langDataUrl();

// LEXIRO_WEB_URL: the product's web site, opened from the interface, ending in '/'.
// Default "https://www.lexiro.app/".
QString webUrl();

} // namespace settings
