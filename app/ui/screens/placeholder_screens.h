// The screens of the routes. Each one so far shows its translated title (the
// product name where it has none) and its own name on the theme's background;
// the screens grow with their own work.
#pragma once

#include "ui/screens/app_screen.h"

#include <QScrollArea>
#include <QWidget>

class QLabel;

namespace velmorant {

class PlaceholderScreen : public AppScreen {
    Q_OBJECT
public:
    // `titleKey` names the title's translation; empty shows the product name.
    PlaceholderScreen(const QString &screenName, const QString &titleKey = QString(), QWidget *parent = nullptr);
    QString screenName() const { return m_screenName; }
    QString titleKey() const { return m_titleKey; }

protected:
    void updateView() override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_screenName;
    QString m_titleKey;
    QLabel *m_title = nullptr;
    QLabel *m_name = nullptr;
};

// A screen made with a scroll controller of its own, which it then owns.
class ScrollingScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    ScrollingScreen(const QString &screenName, const QString &titleKey, QScrollArea *scrollController,
                    QWidget *parent = nullptr);
    QScrollArea *scrollController() const { return m_scrollController; }

private:
    QScrollArea *m_scrollController;
};

class SplashScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SplashScreen"), QString(), parent) {}
};

class SignInScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SignInScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SignInScreen"), QStringLiteral("loginTitle"), parent) {}
};

class QrcodeScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit QrcodeScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("QrcodeScreen"), QStringLiteral("qrCode"), parent) {}
};

class ScannerScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ScannerScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ScannerScreen"), QStringLiteral("scanQr"), parent) {}
};

class HomeScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("HomeScreen"), QString(), parent) {}
};

class ServerScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ServerScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ServerScreen"), QStringLiteral("serverTitle"), parent) {}
};

class ProtocolScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ProtocolScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ProtocolScreen"), QStringLiteral("protocolTitle"), parent) {}
};

class SettingsScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SettingsScreen"), QStringLiteral("settingsTitle"), parent) {}
};

class DnsScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit DnsScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("DnsScreen"), QStringLiteral("changeDns"), parent) {}
};

class KillSwitchAndroidScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit KillSwitchAndroidScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("KillSwitchAndroidScreen"), QStringLiteral("settingsKillSwitch"), parent) {}
};

class FastConnectScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit FastConnectScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("FastConnectScreen"), QStringLiteral("selectYourNetwork"), parent) {}
};

class FastConnectScreen2 : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit FastConnectScreen2(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("FastConnectScreen2"), QStringLiteral("selectYourInternet"), parent) {}
};

class PerAppProxyScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit PerAppProxyScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("PerAppProxyScreen"), QStringLiteral("installedApps"), parent) {}
};

class DomainRuleSetScreen : public ScrollingScreen {
    Q_OBJECT
public:
    explicit DomainRuleSetScreen(QScrollArea *scrollController, QWidget *parent = nullptr)
        : ScrollingScreen(QStringLiteral("DomainRuleSetScreen"), QStringLiteral("domainRuleSet"), scrollController, parent)
    {
    }
};

} // namespace velmorant
