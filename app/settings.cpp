#include "settings.h"

namespace settings {
namespace {

QString value(const char *env, const char *def)
{
    const QString v = qEnvironmentVariable(env);
    return v.isEmpty() ? QString::fromLatin1(def) : v;
}

// Base addresses are joined with a relative path, so they must end in '/'.
QString baseUrl(const char *env, const char *def)
{
    QString v = value(env, def);
    if (!v.endsWith(QLatin1Char('/')))
        v += QLatin1Char('/');
    return v;
}

} // namespace

QString projectKey()
{
    return value("LEXIRO_PROJECT_KEY", "Wb7hKu3NpXe9RmTd5LqVc2GzSa8YfJw4");
}

QString updateUrl()
{
    return baseUrl("LEXIRO_UPDATE_URL", "https://update.lexiro.app/");
}

QString langDataUrl()
{
    return baseUrl("LEXIRO_LANGDATA_URL", "https://www.lexiro.app/");
}

QString webUrl()
{
    return baseUrl("LEXIRO_WEB_URL", "https://www.lexiro.app/");
}

} // namespace settings
