/*
 * Each accessor keeps one function-local static, built on its first call and kept for the rest of
 * the process. It returns a reference, so callers read and assign the value through the same call,
 * as in `appName() = name`. Every flag starts false, and the text values start with the defaults
 * written here.
 */
#include "data/datastores/local/singletons.h"

namespace velmorant {

Flavor &currentAppFlavor()
{
    static Flavor flavor = Flavor::API_KESTRAN;
    return flavor;
}

QString &appVersion()
{
    static QString version;
    return version;
}

bool &isWindowsOlderThan10()
{
    static bool value = false;
    return value;
}

bool &isLandscapeAtStart()
{
    static bool value = false;
    return value;
}

QString &appName()
{
    static QString value = QStringLiteral("Velmorant");
    return value;
}

QString &pingTestLink()
{
    // A connectivity probe that answers 204 with an empty body.
    static QString link = QStringLiteral("http://www.gstatic.com/generate_204");
    return link;
}

bool &hasEmptyUsername()
{
    static bool value = false;
    return value;
}

bool &crashUserReported()
{
    static bool value = false;
    return value;
}

bool &isChildProtectionEnabled()
{
    static bool value = false;
    return value;
}

bool &homeFirstFrameDone()
{
    static bool value = false;
    return value;
}

bool &updateScreenClosed()
{
    static bool value = false;
    return value;
}

bool &inAppNotificationsShown()
{
    static bool value = false;
    return value;
}

} // namespace velmorant
