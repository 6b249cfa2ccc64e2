// The read-only figures of MainController: plan card, drawer banner, plans
// page and country names, all from the applied dashboard.
#include "logic/main_controller.h"

#include "core/localization/localization.h"
#include "core/utils/country/countries.h"
#include "core/utils/language_text.h"
#include "data/datastores/local/shared_store.h"

#include <QMap>

namespace velmorant {

namespace {

// 86,400,000 ms, a fixed day length, so a span that crosses a daylight change can come out one day
// short or long.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

// Points into `m_loginRp`, so the pointer is valid only until that reply is replaced.
const ActivePlan *activePlanOf(const std::optional<LoginRp> &reply)
{
    if (!reply || !reply->data || !reply->data->activePlan)
        return nullptr;
    return &*reply->data->activePlan;
}

// A number as the dashboard sent it: integers as their digits, reals as the
// shortest text that reads back the same with at least one decimal ("12.0"),
// a text unchanged. Anything else has no text.
std::optional<QString> numberText(const std::optional<json::Json> &value)
{
    if (!value)
        return std::nullopt;
    // A string is taken as its content; `dump` would add quotes.
    if (value->is_number() || value->is_string())
        return QString::fromStdString(value->is_string() ? value->get<std::string>() : value->dump());
    return std::nullopt;
}

std::optional<double> numberValue(const std::optional<json::Json> &value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number())
        return value->get<double>();
    if (value->is_string()) {
        bool ok = false;
        // Surrounding blanks are allowed: " 12.5 " reads as 12.5, while "12 GB" fails and gives no
        // value.
        const double number = QString::fromStdString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

// Whole days between two moments in milliseconds since the epoch, the
// remainder dropped toward zero.
qint64 wholeDays(qint64 fromMs, qint64 toMs)
{
    // Integer division drops the remainder: 36 hours give 1 and -36 hours give -1.
    return (toMs - fromMs) / kDayMs;
}

// The value of the last entry with exactly this name and a value.
std::optional<QString> lastValueNamed(const std::optional<std::vector<AppData>> &entries, const char *name)
{
    std::optional<QString> found;
    if (!entries)
        return found;
    // Later matches overwrite earlier ones, and entries missing a name or a value are skipped.
    for (const AppData &entry : *entries)
        if (entry.name && entry.value && *entry.name == name)
            found = QString::fromStdString(*entry.value);
    return found;
}

// The built-in record's name in the stored language; English where it has none.
QString recordName(const std::optional<std::string> &code)
{
    const Country &country =
        Countries::byAlpha3Code(code ? std::optional<QString>(QString::fromStdString(*code)) : std::nullopt);
    const QString language = SharedStore::getLanguage();
    const QString english = country.name.value_or(QString());
    if (language == QLatin1String("en") || !country.translations)
        return english;
    // An absent translation for the language falls back to the English name, which is empty when
    // the record has none.
    return country.translations->value(language, english);
}

} // namespace

QString MainController::getTrafficUnit() const
{
    const ActivePlan *plan = activePlanOf(m_loginRp);
    return plan ? translatedText(plan->trafficAmountUnitTranslations).value_or(QString()) : QString();
}

QString MainController::getPriceUnit() const
{
    const ActivePlan *plan = activePlanOf(m_loginRp);
    return plan ? translatedText(plan->priceUnitTitleBarTranslations).value_or(QString()) : QString();
}

QString MainController::totalTrafficStr() const
{
    const ActivePlan *plan = activePlanOf(m_loginRp);
    if (!plan)
        return QString();
    const QString unit = getTrafficUnit();
    // An unlimited plan shows only the unit, with no amount.
    if (plan->isPlanTrafficAmountUnlimited.value_or(false))
        return QLatin1Char(' ') + unit;
    const auto amount = numberText(plan->planTrafficAmount);
    if (!amount)
        return QString();
    // An amount of 50 with unit "GB" gives " of 50 GB", with "of" localized.
    return QLatin1Char(' ') + Localization::tr(QStringLiteral("of")) + QLatin1Char(' ') + *amount + QLatin1Char(' ')
           + unit;
}

QString MainController::usedTrafficStr() const
{
    const ActivePlan *plan = activePlanOf(m_loginRp);
    if (!plan)
        return QString();
    // The remaining traffic is shown when present, and the used amount only when it is not.
    if (const auto remaining = numberText(plan->totalRemainingTraffic))
        return *remaining;
    return numberText(plan->fullUsedAmount).value_or(QString());
}

double MainController::calculateTrafficProgress() const
{
    const ActivePlan *plan = activePlanOf(m_loginRp);
    if (!plan)
        return 0.0;
    if (plan->isPlanTrafficAmountUnlimited.value_or(false))
        return 100.0;
    const auto amount = numberValue(plan->planTrafficAmount);
    if (!amount)
        return 0.0;
    // A plan that grants no traffic is used up, not a division by zero.
    if (*amount <= 0)
        return 100.0;
    // Neither end is clamped. A missing used amount counts as 0, and 12.5 used of 50 gives 25.0,
    // while 60 of 50 gives 120.0.
    return numberValue(plan->fullUsedAmount).value_or(0.0) / *amount * 100.0;
}

// The epoch values are recomputed only when either time changes. The returned reference is to the
// cache, which a call with other times overwrites.
const MainController::PlanSpan &MainController::planSpan(const QDateTime &created, const QDateTime &expires) const
{
    // Two local times of the same daylight status compare without the time zone.
    if (!m_planSpan || m_planSpan->created != created || m_planSpan->expires != expires)
        m_planSpan = PlanSpan{created, expires, created.toMSecsSinceEpoch(), expires.toMSecsSinceEpoch()};
    return *m_planSpan;
}

QString MainController::totalDaysStr() const
{
    const ActivePlan *plan = activePlanOf(m_loginRp);
    if (!plan || !plan->createdAt || !plan->expireDate)
        return QString();
    const PlanSpan &span = planSpan(*plan->createdAt, *plan->expireDate);
    const QChar blank(QLatin1Char(' '));
    // A plan that expires 30 days after creation gives " of " + plural("dayCount", 30) + " ".
    return blank + Localization::tr(QStringLiteral("of")) + blank
           + Localization::plural(QStringLiteral("dayCount"), wholeDays(span.createdMs, span.expiresMs)) + blank;
}

QString MainController::usedDaysStr() const
{
    const ActivePlan *plan = activePlanOf(m_loginRp);
    return plan ? numberText(plan->totalRemainingDays).value_or(QString()) : QString();
}

double MainController::calculateDateProgress() const
{
    // Stays at 0 until the dashboard is applied, even if a reply is already stored.
    if (!m_isDashboardLoaded)
        return 0.0;
    const ActivePlan *plan = activePlanOf(m_loginRp);
    if (!plan || !plan->createdAt || !plan->expireDate)
        return 0.0;
    const PlanSpan &span = planSpan(*plan->createdAt, *plan->expireDate);
    const qint64 total = wholeDays(span.createdMs, span.expiresMs);
    // A plan shorter than one day has had all of its days.
    if (total == 0)
        return 100.0;
    // Elapsed whole days over total whole days: 12 of 30 gives 40.0. The result is not clamped, so
    // it goes negative before creation and above 100 after expiry.
    return static_cast<double>(wholeDays(span.createdMs, m_seams.clock->nowMs())) / static_cast<double>(total) * 100.0;
}

std::optional<QString> MainController::bannerImage() const
{
    return m_loginRp && m_loginRp->data ? lastValueNamed(m_loginRp->data->appData, "Banner File") : std::nullopt;
}

std::optional<QString> MainController::bannerOpenLink() const
{
    return m_loginRp && m_loginRp->data ? lastValueNamed(m_loginRp->data->appData, "Banner Link") : std::nullopt;
}

bool MainController::showPlans() const
{
    if (!m_loginRp || !m_loginRp->data || !m_loginRp->data->metaData)
        return false;
    for (const AppData &entry : *m_loginRp->data->metaData)
        if (entry.name && entry.name->find("Show Account Renewal Page") != std::string::npos
            && entry.value.value_or("0") == "1")
            return true;
    return false;
}

std::map<int, std::vector<Plans>> MainController::getPlanListUsers() const
{
    std::map<int, std::vector<Plans>> groups;
    if (!m_loginRp || !m_loginRp->data || !m_loginRp->data->plans)
        return groups;
    // A plan that does not say how many users it serves serves one.
    for (const Plans &plan : *m_loginRp->data->plans)
        groups[plan.userCount.value_or(1)].push_back(plan);
    return groups;
}

QString MainController::getCurrentActivePlanTitle(const std::optional<json::Json> &translations) const
{
    if (!translations || !translations->is_object())
        return QString();
    // Only "fa" reads the Persian text; every other language reads "en".
    const char *language = SharedStore::getLanguage() == QLatin1String("fa") ? "fa" : "en";
    const auto entry = translations->find(language);
    return entry != translations->end() && entry->is_string() ? QString::fromStdString(entry->get<std::string>())
                                                              : QString();
}

QString MainController::getCountryName(const CountryServices *vpnService) const
{
    if (vpnService) {
        // A service without name translations is "Other" and gets no record lookup.
        if (!vpnService->countryNameTranslations)
            return QStringLiteral("Other");
        // Translations that yield no text fall back to the built-in record for the service's code.
        return translatedText(vpnService->countryNameTranslations).value_or(recordName(vpnService->code));
    }
    // With no service given, the selected one is used; without a selection the record lookup gets
    // no code.
    const std::optional<std::string> code = m_selectedVpnService ? m_selectedVpnService->code : std::nullopt;
    if (m_selectedVpnService)
        if (const auto name = translatedText(m_selectedVpnService->countryNameTranslations))
            return *name;
    return recordName(code);
}

} // namespace velmorant
