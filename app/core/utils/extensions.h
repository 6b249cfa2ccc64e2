#pragma once

#include "core/constant/enums.h"
#include "core/theme/dark_theme.h"
#include "core/utils/country/country.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace velmorant {

namespace StringExt {

// Latin digits become Persian digits (U+06F0..U+06F9) when the stored language
// is "fa"; otherwise Persian digits become Latin.
QString toSpecificLanguage(const QString &text);
QString toSpecificLanguage(const QString &text, const QString &language);
QString _toPersian(const QString &text);
QString _toEnglish(const QString &text);
// "12.0" → "12"; any other text unchanged.
QString showDouble(const QString &text);
// The name unchanged when it is short enough without its ":tag"s, else 25 characters and "...".
QString makeVpnServiceForShowWith25Length(const QString &name);

} // namespace StringExt

namespace StringExtNullable {

bool isValidIP(const std::optional<QString> &text);
bool isValidHostNameOrIP(const std::optional<QString> &text);
bool _isValidIPAddress(const QString &text);
bool _isValidHostname(const QString &text);
ProtocolType selectedProtocolType(const std::optional<QString> &text);
// The country of a three-letter code; an absent code takes the stored
// "selectedCountry", so that nothing stored gives the catch-all "Other".
const Country &getVpnServiceCountry(const std::optional<QString> &code);
QString getHomeBackgroundImage(const std::optional<QString> &patternName);

} // namespace StringExtNullable

namespace DoubleExt {

// Which gradient of the colour schema shows the remaining credit.
enum class CreditGradient { good, warning, danger };
CreditGradient creditGradientFor(double percent);

// The current theme's gradient for the remaining credit in percent.
QList<QColor> getCreditColor(double percent);

// The translation key of a connection test's progress (0 to 1).
QString connectionTestingDesKey(double progress);
// Its text in the current language.
QString connectionTestingDes(double progress);

} // namespace DoubleExt

namespace DateExts {

// "yyyy/M/d", or for "fa" the Persian-calendar date in Persian digits. Without
// a language, the stored one; the time is shown as given, not converted.
QString dateTo_yyyy_m_d(const QDateTime &time);
QString dateTo_yyyy_m_d(const QDateTime &time, const QString &language);
// "yyyy/M/d - H:m", or for "fa" "H:m - " and the Persian-calendar date, in Persian digits.
QString dateTo_yyyy_m_d_h_m(const QDateTime &time);
QString dateTo_yyyy_m_d_h_m(const QDateTime &time, const QString &language);

} // namespace DateExts

namespace ColorExts {

// AARRGGBB in lower-case hexadecimal, no "#".
std::optional<QString> colorToHexString(const std::optional<QColor> &color);

} // namespace ColorExts

namespace ListExts {

// The colours' eight-digit texts joined by ",".
std::optional<QString> listToCommoString(const std::optional<QList<QColor>> &colors);

} // namespace ListExts

namespace ThemeHelperExtension {

// The theme's two extensions; every theme built here carries both.
const AppColorsSchema &appColors(const AppTheme &theme);
const CustomTextTheme &appTextTheme(const AppTheme &theme);

} // namespace ThemeHelperExtension

} // namespace velmorant
