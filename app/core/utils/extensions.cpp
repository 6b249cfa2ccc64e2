/*
 * Formatting and validation helpers the screens share. Digits switch between Latin and Persian by
 * language, and dates are written in the Jalali or Gregorian calendar. IP addresses and host names
 * are checked, and wire names, pattern names and credit percentages map to protocol types, images
 * and theme gradients. Functions without a language argument read the stored language from
 * SharedStore on each call and forward to their two-argument forms. The credit colour goes through
 * creditGradientFor, which picks the gradient, and then through the current theme's colour schema.
 */
#include "core/utils/extensions.h"
#include "core/utils/text_cut.h"

#include "core/localization/localization.h"
#include "core/utils/country/countries.h"
#include "data/datastores/local/shared_store.h"

#include <QCalendar>
#include <QRegularExpression>

#include <arpa/inet.h>

#include <cmath>

namespace velmorant {

namespace {

// Persian digits run up from this code unit in the same order as '0' to '9', so one offset maps
// either way.
constexpr char16_t kPersianZero = 0x06F0;
const QString kFarsi = QStringLiteral("fa");

// Moves each code unit within ten of fromZero onto toZero by the same offset and leaves everything
// else alone, e.g. with '0' to U+06F0, '7' (offset 7) becomes U+06F7.
QString mapDigits(const QString &text, char16_t fromZero, char16_t toZero)
{
    QString result = text;
    for (QChar &c : result) {
        const char16_t unit = c.unicode();
        if (unit >= fromZero && unit <= fromZero + 9)
            c = QChar(static_cast<char16_t>(toZero + (unit - fromZero)));
    }
    return result;
}

QString persianCalendarDate(const QDate &date)
{
    const QCalendar jalali(QCalendar::System::Jalali);
    const QCalendar::YearMonthDay parts = jalali.partsFromDate(date);
    // The year is padded to four digits, but the month and day are not: year 1403, month 1, day 5
    // gives "1403/1/5".
    return QStringLiteral("%1/%2/%3").arg(parts.year, 4, 10, QLatin1Char('0')).arg(parts.month).arg(parts.day);
}

QString gregorianDate(const QDate &date)
{
    return QStringLiteral("%1/%2/%3").arg(date.year(), 4, 10, QLatin1Char('0')).arg(date.month()).arg(date.day());
}

QString hourMinute(const QTime &time)
{
    // Neither part is padded, so 9:05 is written "9:5".
    return QStringLiteral("%1:%2").arg(time.hour()).arg(time.minute());
}

} // namespace

namespace StringExt {

QString _toPersian(const QString &text)
{
    return mapDigits(text, u'0', kPersianZero);
}

QString _toEnglish(const QString &text)
{
    return mapDigits(text, kPersianZero, u'0');
}

QString toSpecificLanguage(const QString &text, const QString &language)
{
    // Any language other than "fa", an empty one included, turns Persian digits back into Latin
    // ones.
    return language == kFarsi ? _toPersian(text) : _toEnglish(text);
}

QString toSpecificLanguage(const QString &text)
{
    return toSpecificLanguage(text, SharedStore::getLanguage());
}

QString showDouble(const QString &text)
{
    // Only a second piece that is exactly "0" is dropped, so "12.50" and "12.00" stay as they are,
    // while "1.0.3" gives "1".
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() > 1 && pieces.at(1) == QLatin1String("0"))
        return pieces.at(0);
    return text;
}

QString makeVpnServiceForShowWith25Length(const QString &name)
{
    // Each ":word" tag is replaced, together with the spaces around it, by a single space before
    // the name is measured.
    static const QRegularExpression tag(QStringLiteral("\\s*:\\w+\\b\\s*"));
    constexpr qsizetype kShownLength = 25;
    const QString cleaned = QString(name).replace(tag, QStringLiteral(" ")).trimmed();
    // The length is measured on the cleaned text, but a short enough name is returned as given,
    // tags included. Only a long name comes back cleaned and cut.
    if (characterCount(cleaned) <= kShownLength)
        return name;
    // For example, a cleaned name of 30 characters gives its first 25 followed by "...".
    return cutAtCharacterBoundary(cleaned, kShownLength) + QStringLiteral("...");
}

} // namespace StringExt

namespace StringExtNullable {

bool _isValidIPAddress(const QString &text)
{
    // inet_pton takes exactly the numeric forms: "1.2.3" and "127.1" are refused.
    if (text.contains(QChar(u'\0')))
        return false;
    // This conversion comes after the NUL check because inet_pton reads only up to the first NUL,
    // so an embedded one would let a trailing part go unseen.
    const QByteArray bytes = text.toUtf8();
    // Sixteen bytes hold an IPv6 address, the larger of the two forms; the parsed bytes themselves
    // are not used.
    unsigned char address[16];
    return inet_pton(AF_INET, bytes.constData(), address) == 1 || inet_pton(AF_INET6, bytes.constData(), address) == 1;
}

bool isValidIP(const std::optional<QString> &text)
{
    if (!text)
        return false;
    const qsizetype lineEnd = text->indexOf(QLatin1Char('\n'));
    return _isValidIPAddress(lineEnd < 0 ? *text : text->left(lineEnd));
}

bool _isValidHostname(const QString &text)
{
    // Anchored at the very end: "$" would also match before a final line break.
    static const QRegularExpression label(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?")));
    // The name is trimmed first so surrounding spaces do not fail it. The 253 limit counts
    // characters of the trimmed name, the trailing dot included.
    QString name = text.trimmed();
    if (name.isEmpty() || name.size() > 253)
        return false;
    // One trailing dot, as in a fully qualified name, is dropped; a lone "." leaves nothing and
    // fails.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.isEmpty())
        return false;
    // Each label must have 1 to 63 characters of letters, digits and inner hyphens. "a-b" passes,
    // "-ab" and "ab-" fail, and "a..b" fails on its empty label.
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString &part : labels) {
        if (part.isEmpty() || part.size() > 63 || !label.match(part).hasMatch())
            return false;
    }
    return true;
}

bool isValidHostNameOrIP(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return false;
    return _isValidHostname(*text) || _isValidIPAddress(*text);
}

ProtocolType selectedProtocolType(const std::optional<QString> &text)
{
    if (text) {
        // Each type's wireName is compared exactly and case-sensitively; a text matching none, or
        // no text at all, gives unknown.
        for (ProtocolType type :
             {ProtocolType::v2ray_protocol, ProtocolType::openconnect_protocol, ProtocolType::singbox_protocol,
              ProtocolType::mieru_protocol, ProtocolType::naive_protocol, ProtocolType::ww_protocol}) {
            if (*text == wireName(type))
                return type;
        }
    }
    return ProtocolType::unknown;
}

const Country &getVpnServiceCountry(const std::optional<QString> &code)
{
    return Countries::byAlpha3Code(code ? *code : SharedStore::getSelectedCountry());
}

QString getHomeBackgroundImage(const std::optional<QString> &patternName)
{
    // Pattern names must match exactly; an unknown or absent name gives an empty string rather
    // than a default image.
    static const std::pair<const char *, const char *> kImages[] = {
        {"Dotted", "assets/images/back1.png"},        {"Squared", "assets/images/back2.png"},
        {"Circle Tunnel", "assets/images/back3.png"}, {"World", "assets/images/back4.png"},
        {"Wave", "assets/images/back5.png"},
    };
    if (patternName) {
        for (const auto &[pattern, image] : kImages) {
            if (*patternName == QLatin1String(pattern))
                return QString::fromLatin1(image);
        }
    }
    return QString();
}

} // namespace StringExtNullable

namespace DoubleExt {

CreditGradient creditGradientFor(double percent)
{
    // NaN and values of 70 or more give good. Values from 20 up to 70 give warning, e.g. 45, and
    // values above 0 and below 20 give danger, e.g. 15.
    if (std::isnan(percent) || percent <= 0 || percent >= 70)
        return CreditGradient::good;
    return percent >= 20 ? CreditGradient::warning : CreditGradient::danger;
}

QString connectionTestingDesKey(double progress)
{
    int step = 1;
    // Each range is open below and closed above: 0.1 gives step 1, 0.25 step 2, 0.3 step 3 and 1
    // step 5. Anything at or below 0.1, above 1, or NaN stays at step 1.
    if (progress > 0.1 && progress <= 0.25)
        step = 2;
    else if (progress > 0.25 && progress <= 0.5)
        step = 3;
    else if (progress > 0.5 && progress <= 0.8)
        step = 4;
    else if (progress > 0.8 && progress <= 1)
        step = 5;
    return QStringLiteral("connectionTestingDes%1").arg(step);
}

QString connectionTestingDes(double progress)
{
    return Localization::tr(connectionTestingDesKey(progress));
}

QList<QColor> getCreditColor(double percent)
{
    // The gradients are read from the theme that is current at this call. Good also serves as the
    // fallback after the switch.
    const AppColorsSchema &colors = ThemeHelperExtension::appColors(ThemeHolder::current());
    switch (creditGradientFor(percent)) {
    case CreditGradient::warning:
        return colors.warningGradient;
    case CreditGradient::danger:
        return colors.dangerGradient;
    case CreditGradient::good:
        break;
    }
    return colors.goodGradient;
}

} // namespace DoubleExt

namespace DateExts {

QString dateTo_yyyy_m_d(const QDateTime &time, const QString &language)
{
    // The Jalali date is built with Latin digits and then converted, so its padding zeros become
    // Persian digits too.
    if (language == kFarsi)
        return StringExt::_toPersian(persianCalendarDate(time.date()));
    return gregorianDate(time.date());
}

QString dateTo_yyyy_m_d(const QDateTime &time)
{
    return dateTo_yyyy_m_d(time, SharedStore::getLanguage());
}

QString dateTo_yyyy_m_d_h_m(const QDateTime &time)
{
    return dateTo_yyyy_m_d_h_m(time, SharedStore::getLanguage());
}

QString dateTo_yyyy_m_d_h_m(const QDateTime &time, const QString &language)
{
    // For "fa" the time comes before the date, e.g. "9:5 - 1403/1/5" in Persian digits; otherwise
    // the date comes first.
    if (language == kFarsi)
        return StringExt::_toPersian(hourMinute(time.time()) + QStringLiteral(" - ") + persianCalendarDate(time.date()));
    return gregorianDate(time.date()) + QStringLiteral(" - ") + hourMinute(time.time());
}

} // namespace DateExts

namespace ColorExts {

std::optional<QString> colorToHexString(const std::optional<QColor> &color)
{
    if (!color)
        return std::nullopt;
    // rgba() keeps alpha in the top byte, so the padded hex reads AARRGGBB, and opaque red gives
    // "ffff0000".
    return QStringLiteral("%1").arg(color->rgba(), 8, 16, QLatin1Char('0'));
}

} // namespace ColorExts

namespace ListExts {

std::optional<QString> listToCommoString(const std::optional<QList<QColor>> &colors)
{
    if (!colors)
        return std::nullopt;
    QStringList texts;
    for (const QColor &color : *colors)
        texts << *ColorExts::colorToHexString(color);
    return texts.join(QLatin1Char(','));
}

} // namespace ListExts

namespace ThemeHelperExtension {

const AppColorsSchema &appColors(const AppTheme &theme)
{
    // The reference points into the theme and stays valid only while that theme object lives.
    return theme.colors;
}

const CustomTextTheme &appTextTheme(const AppTheme &theme)
{
    return theme.textTheme;
}

} // namespace ThemeHelperExtension

} // namespace velmorant
