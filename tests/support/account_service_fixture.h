// For app tests that talk to the account service: the settings store, the
// English tables, the TLS stand-in of the service under a throw-away
// authority, a signed-in token and the account client built for them. Over
// another store fixture (the engine stand-ins) as well.
#pragma once

#include "account_service/account_service_standin.h"
#include "core/config/http_config.h"
#include "core/localization/localization.h"
#include "core/navigation/navigator.h"
#include "data/datastores/app_service.h"
#include "data/datastores/local/singletons.h"
#include "logic/log_controller.h"

#include "support/settings_store_fixture.h"
#include "support/spin.h"
#include "support/test_certificates.h"

namespace velmorant::testing {

template <class Base>
class AccountServiceOver : public Base {
protected:
    static inline const QString kApi = QStringLiteral("/v2.0/client");

    void SetUp() override
    {
        Base::SetUp();
        if (!LocalStorageProvider::prefs)
            this->open();
        runTask(Localization::ensureInitialized());
        Localization::start(languageEn, languageEn);
        ASSERT_TRUE(authority.isValid()) << authority.error().toStdString();
        ASSERT_NE(service.startTls(authority.serverCertificateFile(), authority.serverKeyFile()), 0);
        qputenv("VELMORANT_API_CA_FILE", authority.caCertificateFile().toLocal8Bit());
        this->session.setRemoteBase(QStringLiteral("localhost:%1").arg(service.port()));
        this->session.setToken(QStringLiteral("tok-before"));
        SharedStore::setEncryptedToken(this->session.token());
        AppService::httpClient = runTask(buildHttp(&this->session));
        DependencyContainer::lazyPut<LogController>([] { return std::make_unique<LogController>(); });
        Navigator::instance().reset();
    }
    void TearDown() override
    {
        qunsetenv("VELMORANT_API_CA_FILE");
        // A call still on its way holds the client, and so its network thread:
        // it ends here, while the service answers. Left running, that thread
        // could close its connection only after the program's end had taken
        // the application object, which Qt's TLS look-up then needs.
        const std::weak_ptr<HttpClient> client = std::exchange(AppService::httpClient, nullptr);
        EXPECT_TRUE(spinUntil([&] { return client.expired(); })) << "a call to the account service never ended";
        Navigator::instance().reset();
        Base::TearDown();
    }

    void replyAt(const QString &path, int status, const QByteArray &body)
    {
        service.setReply(kApi + path, {status, body});
    }
    // The requests the service received for the path under the API.
    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const auto &request : service.requests())
            count += request.path == kApi + path ? 1 : 0;
        return count;
    }

    TestCertificateAuthority authority;
    tools::AccountServiceStandin service;
};

class AccountServiceTest : public AccountServiceOver<SettingsStoreTest> {};

} // namespace velmorant::testing
