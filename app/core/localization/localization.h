#pragma once

#include "core/utils/common_util.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

namespace velmorant {

// Tells the screens that the interface language changed, and whoever checks
// the shipped tables (the gallery) of each key the current language lacks.
class LocalizationNotifier : public QObject {
    Q_OBJECT
public:
    // Whether anyone follows `missingKey` (`tr` looks a key up only then).
    bool followsMissingKeys() const;
Q_SIGNALS:
    void changed();
    // A key `Localization::tr` was asked for that the current table lacks.
    void missingKey(const QString &key);
};

// The localisation layer and the one store of the interface language: the
// translation tables of "assets/languages" and the current locale. A switch is
// stored as the settings' language ("currentLanguage", which fonts, digits,
// dates and the account calls read) and recorded under "locale"; a recorded
// locale wins over the start locale at the next start and is written back to
// the settings' language, so the two never disagree.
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
    // Switches, stores and records the locale, then tells the notifier.
    static void setLocale(const LanguageLocale &locale);
    static bool isRightToLeft();
    static LocalizationNotifier *notifier();

    // The text of the key in the current locale, else the fallback's, else the key.
    static QString tr(const QString &key);
    // The same with its "{}" places filled by the arguments in order, in one
    // pass: an inserted argument is never read for places again. Places beyond
    // the arguments stay as they are.
    static QString tr(const QString &key, const QStringList &arguments);
    // The text of the key for a count, "{}" filled with the count in the
    // language's digits: the entry "<key>.<category>" by the language's plural
    // rules (one, two, few, many, other), else "<key>.other", else the key's own.
    static QString plural(const QString &key, qint64 count);
    // The plural category of a count in a language, as the tables name it.
    static QString pluralCategory(const QString &languageCode, qint64 count);
    // Digits of the current language (Persian and Arabic their own) with its grouping.
    static QString number(qint64 value);
    // A decimal number's text (as sent, "99.50") with the current language's
    // digits, group and decimal separators; text that is no number is left as it is.
    static QString number(const QString &decimalText);
    // Every digit of the text (0-9, Arabic-Indic or Persian) in the current
    // language's digits: one digit system on the screen.
    static QString digits(const QString &text);
    // Fills "{}" places of a text in one pass (what `tr` does with arguments).
    static QString fill(const QString &text, const QStringList &arguments);
    // Upper case by the rules of the current language ("iptal" is "İPTAL" in Turkish).
    static QString toUpper(const QString &text);
    // The table of one language (empty when not loaded).
    static QMap<QString, QString> table(const QString &languageCode);
};

} // namespace velmorant
