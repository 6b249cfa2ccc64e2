// For tests of the main controller's dashboard and account side: the account
// service stand-in over the engine stand-ins, the controller registered as
// the account client finds it, a virtual clock for its retries, and a small
// surface that takes the toasts and sheets the controller opens.
#pragma once

#include "logic/main_controller.h"

#include "core/utils/cipher.h"
#include "ui/widgets/dialog_host.h"
#include "ui/widgets/toast_layer.h"

#include "support/account_service_fixture.h"
#include "support/engine_standin_fixture.h"
#include "support/presented.h"
#include "support/status_waits.h"
#include "support/virtual_clock.h"

#include <QLabel>
#include <QWidget>

#include <memory>
#include <vector>

namespace velmorant::testing {

// A dashboard of one sing-box group "g1" ("singbox_protocol") with servers of
// the given ids in one country, each with its own authorization map.
inline json::Json singBoxServerJson(const std::string &id, const std::string &uuid)
{
    return json::Json{
        {"id", id},
        {"name", "server " + id},
        {"protocol_type", "singbox_protocol"},
        {"is_ready_to_apply", true},
        {"authorization_string",
         {{"outbounds",
           json::Json::array(
               {{{"type", "vless"}, {"tag", "proxy"}, {"server", "203.0.113.9"}, {"server_port", 443}, {"uuid", uuid}}})}}}};
}

// A list, not a Json: one Json in braces is an array to gcc but a copy to clang.
inline json::Json dashboardWith(std::vector<json::Json> servers)
{
    json::Json country = {{"id", "c1"}, {"code", "DEU"}, {"name", "Germany"}, {"servers", std::move(servers)}};
    json::Json group = {{"id", "g1"},
                        {"name", "Sing"},
                        {"icon", "singbox_protocol"},
                        {"countries", json::Json::array({std::move(country)})}};
    return json::Json{{"Services", json::Json::array({std::move(group)})},
                      {"User", {{"id", "u1"}, {"name", "Ada"}, {"username", "ada"}}},
                      {"metaData", json::Json::array({{{"name", "App Description"}, {"value", "Fast and calm"}}})}};
}

class AccountControllerTest : public AccountServiceOver<EngineStandinTest> {
protected:
    void SetUp() override
    {
        AccountServiceOver<EngineStandinTest>::SetUp();
        isVpnConnected() = false;
        updateChecked() = false;
        DependencyContainer::lazyPut<MainController>([this] {
            return presented<MainController>(AppRepository(std::make_shared<AppService>(), session), records);
        });
        controller = &DependencyContainer::find<MainController>();
        controller->setSeams({.retryClock = &clock});
        auto *content = new QWidget;
        sheets = new DialogHost(content);
        toastLayer = new ToastLayer(content, &surface);
        ToastLayer::setClock(&toastClock);
        surface.resize(400, 760);
        content->resize(400, 760);
        sheets->resize(400, 760);
        surface.show();
    }
    void TearDown() override
    {
        ToastLayer::setClock(nullptr);
        AccountServiceOver<EngineStandinTest>::TearDown(); // the container ends the controller
    }

    // Sign-in ("/login") and the dashboard answer with the encrypted payload.
    void payloadAt(const QString &path, const json::Json &dashboard)
    {
        service.setPayloadReply(kApi + path, QByteArray::fromStdString(dashboard.dump()),
                                TestKeys::settingsKey().toUtf8(), TestKeys::settingsIv().toUtf8());
    }
    void dashboardAt(const json::Json &dashboard) { payloadAt(QStringLiteral("/dashboard"), dashboard); }
    static LoginRp replyOf(const json::Json &dashboard)
    {
        LoginRp reply;
        reply.data = Data::fromJson(dashboard);
        return reply;
    }
    QStringList toastTexts() const
    {
        QStringList texts;
        for (QLabel *toast : toastLayer->toasts())
            texts << toast->text();
        return texts;
    }
    QStringList sheetNames() const
    {
        QStringList names;
        for (Layer *layer : sheets->layers())
            names << layer->objectName();
        return names;
    }
    // The uuid of the proxy outbound sing-box was started with, in order.
    std::vector<std::string> startedUuids() const
    {
        std::vector<std::string> uuids;
        for (const json::Json &config : singBoxStarts())
            for (const json::Json &outbound : config.value("outbounds", json::Json::array()))
                if (outbound.value("tag", "") == "proxy")
                    uuids.push_back(outbound.value("uuid", ""));
        return uuids;
    }

    MainController *controller = nullptr;
    VirtualClock clock;
    VirtualClock toastClock;
    QWidget surface;
    DialogHost *sheets = nullptr;
    ToastLayer *toastLayer = nullptr;
};

} // namespace velmorant::testing
