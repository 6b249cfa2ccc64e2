/*
 * Keeps the directed-domain rules as an in-memory list mirrored into the rules box, one stored
 * JSON text per domain keyed by the domain, and answers searches over that list. It also switches
 * the adapter mode, the language and the colour theme. Every change that reaches the screens ends
 * with `changed()`. An adapter-mode change while a connection is up goes through a confirmation
 * question, then a detached coroutine that stops the connection before storing the mode.
 */
#include "settings_controller.h"

#include "core/config/box_store.h"
#include "core/config/local_storage.h"
#include "core/dependency_container.h"
#include "core/localization/localization.h"
#include "core/theme/app_fonts.h"
#include "core/theme/dark_theme.h"
#include "core/utils/app_print.h"
#include "core/utils/extensions.h"
#include "core/utils/detached_task.h"
#include "core/utils/signal_wait.h"
#include "data/datastores/local/shared_store.h"
#include "logic/controller_support.h"
#include "logic/main_controller.h"
#include "logic/tray_menu.h"

#include <QPointer>

namespace velmorant {

namespace {

// The box may be null. Every caller checks for that, and without a box the rules are kept in
// memory only.
Box *rulesBox()
{
    return LocalStorageProvider::directedDomainBox.get();
}

} // namespace

SettingsController::SettingsController(QObject *parent) : Announcer(parent)
{
    // Loading in the constructor means `domainRules()` reflects the store from the first read.
    onInit();
}

void SettingsController::onInit()
{
    Box *box = rulesBox();
    if (!box)
        return;
    const std::vector<DomainRule> loaded = storedDomainRules(*box);
    // Only a non-empty load sets the list, so an empty box leaves it absent and `addDomainDirect`
    // creates it when needed.
    if (!loaded.empty())
        m_domainRules = QList<DomainRule>(loaded.begin(), loaded.end());
}

bool SettingsController::addDomainDirect(const std::optional<QString> &domain)
{
    if (!domain)
        return false;
    // Trimming comes before validation and the duplicate check, so " a.com " and "a.com" count as
    // the same domain.
    const QString text = domain->trimmed();
    // The engines refuse a whole configuration over one malformed rule.
    if (!StringExtNullable::isValidHostNameOrIP(text)) {
        Q_EMIT toast(Toast::error, Localization::tr(QStringLiteral("domainOrIp")));
        return false;
    }
    if (!m_domainRules)
        m_domainRules = QList<DomainRule>();
    // The duplicate check is an exact comparison: "A.com" is accepted beside "a.com".
    for (const DomainRule &rule : *m_domainRules)
        if (rule.domain == text)
            return false;
    const DomainRule rule{text, false, false};
    // The rule is stored before it is listed. With no box it is listed only and is gone at the
    // next start.
    if (Box *box = rulesBox())
        box->put(text, rule.toStringJson());
    m_domainRules->append(rule);
    Q_EMIT changed();
    return true;
}

void SettingsController::editDomainDirect(const DomainRule &rule)
{
    // `put` overwrites the stored text under the same key. A rule whose domain is not listed is
    // still stored, but the list is not extended.
    if (Box *box = rulesBox())
        box->put(rule.domain, rule.toStringJson());
    if (m_domainRules)
        for (DomainRule &listed : *m_domainRules)
            if (listed.domain == rule.domain)
                listed = rule;
    Q_EMIT changed();
}

void SettingsController::removeDomainDirect(const DomainRule &rule)
{
    if (m_domainRules)
        m_domainRules->removeIf([&rule](const DomainRule &listed) { return listed.domain == rule.domain; });
    if (Box *box = rulesBox())
        box->remove(rule.domain);
    Q_EMIT changed();
}

void SettingsController::searchDomain(const QString &text)
{
    // The search runs synchronously, so LOADING can only be seen by a call made from a slot of the
    // first `changed()` below.
    if (m_domainSearchStatus == ReqStatus::LOADING)
        return;
    // Results are cleared and LOADING is announced first. With empty text the filter is skipped,
    // the results stay absent, and the status still ends as SUCCESS.
    m_domainSearchResults.reset();
    m_domainSearchStatus = ReqStatus::LOADING;
    Q_EMIT changed();
    if (!text.isEmpty()) {
        const QString wanted = text.toLower();
        QList<DomainRule> found;
        // An absent list searches nothing. For example, "Goo" becomes "goo" and matches
        // "mail.google.com".
        for (const DomainRule &rule : m_domainRules.value_or(QList<DomainRule>()))
            if (rule.domain.toLower().contains(wanted))
                found << rule;
        m_domainSearchResults = found;
    }
    m_domainSearchStatus = ReqStatus::SUCCESS;
    Q_EMIT changed();
}

void SettingsController::updateInterfaceAdapterMode(InterfaceAdapterMode mode)
{
    // With no connection under way the mode is stored at once, with no dialog.
    if (!isConnectingOrConnected()) {
        storeAdapterMode(mode);
        return;
    }
    const QString message = Localization::tr(QStringLiteral("changeVpnMessage"),
                                             {Localization::tr(QStringLiteral("adapterInterfaceTitle"))});
    // The guarded pointer lets the confirmation callback do nothing if the controller was
    // destroyed before the user answered.
    const QPointer<SettingsController> self(this);
    Question question{Question::Form::confirmation, message, Localization::tr(QStringLiteral("disconnect")), [self, mode] {
                          if (self)
                              startDetached(logUi(), self->stopThenStore(mode), QStringLiteral("adapter mode"));
                      }};
    Q_EMIT ask(question);
}

QCoro::Task<void> SettingsController::stopThenStore(InterfaceAdapterMode mode)
{
    // The stop reads the stored mode to undo what the running mode set up (the
    // system proxy): the new mode is stored only once it is done.
    if (isConnectingOrConnected()) {
        ToggleVpnOptions stop;
        stop.forceStop = true;
        const QPointer<SettingsController> self(this);
        const QPointer<MainController> main(&DependencyContainer::find<MainController>());
        co_await main->toggleVpn(stop);
        // The toggle returns once the stop is under way; the engines read the
        // stored mode until it is reported.
        while (self && main && main->isStopping())
            co_await nextEmission(main.data(), &MainController::changed);
        // If this controller is gone, the mode is not stored.
        if (!self)
            co_return;
    }
    storeAdapterMode(mode);
}

void SettingsController::storeAdapterMode(InterfaceAdapterMode mode)
{
    SharedStore::setInterfaceAdapter(mode);
    Q_EMIT changed();
}

QCoro::Task<void> SettingsController::updateLanguage(QString languageCode)
{
    // The first supported locale with that exact code wins and ends the coroutine. With no match,
    // only the log line below runs.
    for (const LanguageLocale &locale : Localization::supportedLocales()) {
        if (locale.languageCode != languageCode)
            continue;
        Localization::setLocale(locale); // stores the code, picks the fonts, tells the open screens
        // The tray is rebuilt after the locale is set, so its menu texts come out in the new
        // language.
        initSystemTray(true);
        Q_EMIT changed();
        co_return;
    }
    appPrint(logUi(), QStringLiteral("updateLanguage: no such language \"%1\"").arg(languageCode));
}

void SettingsController::changeAppTheme(const std::optional<AppColors> &colors)
{
    if (!colors)
        return;
    // A failure is logged and not propagated. If storing the colours throws, the theme is not
    // replaced.
    try {
        SharedStore::setAppColors(*colors);
        ThemeHolder::replace(createDarkTheme(AppFonts::appFont()));
    } catch (const std::exception &error) {
        appPrint(logUi(), QStringLiteral("changeAppTheme: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace velmorant
