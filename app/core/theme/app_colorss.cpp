/*
 * Resets the AppColorss statics to their fixed values, choosing white as the main colour when the
 * stored theme is "dark" and violet otherwise.
 */
#include "app_colorss.h"

#include "data/datastores/local/shared_store.h"

namespace velmorant {

void AppColorss::toggleColors()
{
    buttonGradientBlue1 = QColor::fromRgba(0xFF5B3FC8);
    loginIconColor = QColor::fromRgba(0xFF9CADF2);
    forgotPasswordTextColor = QColor::fromRgba(0xFF08174E);
    logoutColor = QColor::fromRgba(0xFFED4C5C);
    unActiveColor = QColor::fromRgba(0xFFE4E4E4);
    mainAppColor = QColor::fromRgba(SharedStore::getTheme() == QLatin1String("dark") ? 0xFFFFFFFF : 0xFF5B3FC8);
}

} // namespace velmorant
