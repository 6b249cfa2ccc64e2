#pragma once

#include "core/constant/enums.h"
#include "core/theme/app_colors.h"
#include "core/config/model/domain_rule.h"
#include "logic/announcer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

namespace velmorant {

// The controller of language, adapter mode, domain rules and the service's
// colours. The rules live in the "directedDomainBox" box, one JSON text per
// domain; the injector reads the same box at the next connection.
class SettingsController : public Announcer {
    Q_OBJECT
public:
    // Loads the stored rules (`onInit`).
    explicit SettingsController(QObject *parent = nullptr);

    // Absent until a rule is loaded or added.
    const std::optional<QList<DomainRule>> &domainRules() const { return m_domainRules; }
    // Absent when the last search had no text.
    const std::optional<QList<DomainRule>> &domainSearchResults() const { return m_domainSearchResults; }
    ReqStatus domainSearchStatus() const { return m_domainSearchStatus; }

    // One rule per stored text; a text that is not a rule is skipped with a
    // debug line. An empty box leaves `domainRules` absent.
    void onInit();

    // Adds a rule that neither goes direct nor blocks for the trimmed text.
    // Nothing for an absent text or a domain already listed (case-sensitive);
    // a text that is neither a host name nor an IP address gets the error
    // toast "domainOrIp" and is stored nowhere. True when a rule was added.
    bool addDomainDirect(const std::optional<QString> &domain);
    // Stores the rule under its domain and replaces every listed rule with that domain.
    void editDomainDirect(const DomainRule &rule);
    // Removes every listed rule with the rule's domain and its stored text.
    void removeDomainDirect(const DomainRule &rule);
    // The listed rules whose domain contains the text, both lower-cased; an
    // empty text gives absent results. Nothing while a search is loading.
    void searchDomain(const QString &text);

    // Disconnected or failed: stores the mode at once. Connecting or
    // connected: asks first in the confirmation dialog; confirming closes it,
    // stops the connection, then stores the mode; cancelling changes nothing.
    void updateInterfaceAdapterMode(InterfaceAdapterMode mode);

    // Switches the interface language ("fa", "en", "tr", "ar", "zh", "es"):
    // stored code, locale, fonts and every open screen, then the tray menu in
    // the new language. Another code changes nothing.
    QCoro::Task<void> updateLanguage(QString languageCode);

    // Stores the dashboard's colours and replaces the application's theme with
    // one built from them; nothing for absent colours.
    static void changeAppTheme(const std::optional<AppColors> &colors);

Q_SIGNALS:
    // The settings screens update.
    void changed();

private:
    std::optional<QList<DomainRule>> m_domainRules;
    std::optional<QList<DomainRule>> m_domainSearchResults;
    ReqStatus m_domainSearchStatus = ReqStatus::INITIAL;
    QCoro::Task<void> stopThenStore(InterfaceAdapterMode mode);
    void storeAdapterMode(InterfaceAdapterMode mode);
};

} // namespace velmorant
