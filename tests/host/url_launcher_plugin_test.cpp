/*
 * Tests which schemes UrlLauncherPlugin's openUrl passes on to QDesktopServices, and its return
 * value. Every scheme in the table is routed to an in-process handler object, so any URL that
 * reaches the desktop layer is recorded rather than launched. Each case checks both the boolean
 * result and exactly which URLs were recorded. The handlers are unset at the end.
 */
#include "services/url_launcher_plugin.h"

#include "support/fake_registrar.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

using namespace velmorant;

namespace {

// Stands in for the system: every scheme under test is routed here instead.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Holds the URLs received, in call order, and is cleared before each case.
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

TEST(UrlLauncherPlugin, OpensAddressesOfTheOpenableSchemesOnly)
{
    OpenedUrls opened;
    const QStringList schemes{"http",       "https", "mailto",   "tg",  "itms-apps", "file",
                              "javascript", "data",  "vbscript", "ssh", "smb"};
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &opened, "open");
    auto registrar = std::make_shared<velmorant::testing::FakeRegistrar>();
    host::UrlLauncherPlugin::registerWith(registrar);
    auto launcher = registrar->messenger()->service<embedder::UrlLauncherService>();
    ASSERT_NE(launcher, nullptr);
    // The Linux desktop's opener, whose exit status the library waits for.
    EXPECT_EQ(launcher->openerProgram(), QStringLiteral("xdg-open"));

    const struct {
        QString url;
        bool opened;
    } cases[] = {
        {"https://renew.example.test/plan?id=7", true},
        {"http://renew.example.test/", true},
        {"HTTPS://renew.example.test/", true},
        {"mailto:support@example.test", true},
        {"tg://resolve?domain=velmorant", true},
        {"itms-apps://apps.example.test/app/id1", true},
        {"file:///etc/passwd", false},
        {"FILE:///Applications/Calculator.app", false},
        {"javascript:alert(1)", false},
        {"vbscript:msgbox(1)", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ssh://host.example.test", false}, // a program's own handler
        {"smb://host.example.test/share", false},
        {"renew.example.test/plan", false}, // no scheme at all
        {"", false},
    };
    for (const auto &c : cases) {
        opened.urls.clear();
        EXPECT_EQ(launcher->openUrl(QUrl(c.url)), c.opened) << c.url.toStdString();
        // An accepted URL must arrive exactly once and unchanged; a refused one must never reach
        // the handler.
        EXPECT_EQ(opened.urls, c.opened ? QList<QUrl>{QUrl(c.url)} : QList<QUrl>{}) << c.url.toStdString();
    }
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

#include "url_launcher_plugin_test.moc"
