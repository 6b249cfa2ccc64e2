#include "settings_controller.h"

#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/app_print.h"
#include "data/datastores/local/shared_store.h"

namespace velmorant {

void SettingsController::changeAppTheme(const std::optional<AppColors> &colors)
{
    if (!colors)
        return;
    try {
        SharedStore::setAppColors(*colors);
        ThemeHolder::replace(createDarkTheme(AppFonts::appFont()));
    } catch (const std::exception &error) {
        appPrint(QStringLiteral("changeAppTheme: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace velmorant
