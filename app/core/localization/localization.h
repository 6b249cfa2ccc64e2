#pragma once

#include "core/utils/common_util.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

namespace velmorant {

// The localisation layer: the translation tables of "assets/languages", the
// current locale, and the record of each locale switched to (preferences key
// "locale"), which wins over the start locale at the next start.
class Localization {
public:
    static constexpr const char *kLocaleKey = "locale";
    static constexpr const char *kTablesFolder = "assets/languages";

    // "fa", "en", "tr", "ar", "zh", "es", in this order.
    static QList<LanguageLocale> supportedLocales();

    // Loads the six tables; a missing or malformed table throws std::runtime_error.
    static QCoro::Task<void> ensureInitialized();
    // Chooses the current locale: the recorded one when it is supported, else the start locale.
    static void start(const LanguageLocale &startLocale, const LanguageLocale &fallbackLocale);

    static LanguageLocale currentLocale();
    static LanguageLocale fallbackLocale();
    // Switches and records the locale.
    static void setLocale(const LanguageLocale &locale);
    static bool isRightToLeft();

    // The text of the key in the current locale, else the fallback's, else the key.
    static QString tr(const QString &key);
    // The table of one language (empty when not loaded).
    static QMap<QString, QString> table(const QString &languageCode);
};

} // namespace velmorant
