// The screens of the routes. Each one so far shows the product name and its
// own name on the theme's background; the screens grow with their own work.
#pragma once

#include <QScrollArea>
#include <QWidget>

class QLabel;

namespace velmorant {

class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    PlaceholderScreen(const QString &screenName, QWidget *parent = nullptr);
    QString screenName() const { return m_screenName; }
    // Re-reads the theme and texts; the shell calls it at every build.
    void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_screenName;
    QLabel *m_title = nullptr;
    QLabel *m_name = nullptr;
};

// A screen made with a scroll controller of its own, which it then owns.
class ScrollingScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    ScrollingScreen(const QString &screenName, QScrollArea *scrollController, QWidget *parent = nullptr);
    QScrollArea *scrollController() const { return m_scrollController; }

private:
    QScrollArea *m_scrollController;
};

class SplashScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SplashScreen"), parent) {}
};

class LogPage : public ScrollingScreen {
    Q_OBJECT
public:
    explicit LogPage(QScrollArea *scrollController, QWidget *parent = nullptr)
        : ScrollingScreen(QStringLiteral("LogPage"), scrollController, parent)
    {
    }
};

class SignInScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SignInScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SignInScreen"), parent) {}
};

class QrcodeScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit QrcodeScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("QrcodeScreen"), parent) {}
};

class ScannerScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ScannerScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ScannerScreen"), parent) {}
};

class ChangePasswordScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ChangePasswordScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ChangePasswordScreen"), parent) {}
};

class HomeScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("HomeScreen"), parent) {}
};

class ServerScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ServerScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ServerScreen"), parent) {}
};

class PlanScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit PlanScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("PlanScreen"), parent) {}
};

class ProtocolScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit ProtocolScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("ProtocolScreen"), parent) {}
};

class SettingsScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("SettingsScreen"), parent) {}
};

class UpdateScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit UpdateScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("UpdateScreen"), parent) {}
};

class RestrictActiveDevicesScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit RestrictActiveDevicesScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("RestrictActiveDevicesScreen"), parent) {}
};

class DevicesScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit DevicesScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("DevicesScreen"), parent) {}
};

class DnsScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit DnsScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("DnsScreen"), parent) {}
};

class KillSwitchAndroidScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit KillSwitchAndroidScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("KillSwitchAndroidScreen"), parent) {}
};

class NotificationScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit NotificationScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("NotificationScreen"), parent) {}
};

class MessageDetailScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit MessageDetailScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("MessageDetailScreen"), parent) {}
};

class FastConnectScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit FastConnectScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("FastConnectScreen"), parent) {}
};

class FastConnectScreen2 : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit FastConnectScreen2(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("FastConnectScreen2"), parent) {}
};

class AboutScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit AboutScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("AboutScreen"), parent) {}
};

class PerAppProxyScreen : public PlaceholderScreen {
    Q_OBJECT
public:
    explicit PerAppProxyScreen(QWidget *parent = nullptr) : PlaceholderScreen(QStringLiteral("PerAppProxyScreen"), parent) {}
};

class DomainRuleSetScreen : public ScrollingScreen {
    Q_OBJECT
public:
    explicit DomainRuleSetScreen(QScrollArea *scrollController, QWidget *parent = nullptr)
        : ScrollingScreen(QStringLiteral("DomainRuleSetScreen"), scrollController, parent)
    {
    }
};

} // namespace velmorant
