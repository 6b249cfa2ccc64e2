// The home screen: the control panel, the connect button, the plan card, the
// drawer behind the menu button and the bell in the app bar.
#pragma once

#include "ui/screens/app_screen.h"

#include <QSpacerItem>
#include <QPixmap>
#include <QPointer>
#include <QVariantAnimation>

class QLabel;

class QHBoxLayout;

namespace velmorant {

class AccountPlanInformation;
class AppScaffold;
class MainController;
class NavigationBarDrawer;
class NotificationButton;
class RefreshRotatableIcon;
class VpnControlPanel;

// The connect button: a circle by the connection status, the caption and
// time, or while the plan has expired the expiry text with renew and refresh.
class ConnectVpnButton : public QWidget {
    Q_OBJECT
public:
    explicit ConnectVpnButton(MainController &controller, QWidget *parent = nullptr);
    void refresh();
    // The room between the circle and the lines under it.
    void setCircleGap(int height);

    // The picture inside the circle for a status (empty while connecting shows none).
    QString getVpnIcon() const;
    QWidget *circle() const { return m_circle; }
    QString caption() const;
    QString timeLine() const;
    QWidget *renewButton() const { return m_renew; }
    QWidget *refreshSquare() const { return m_refreshSquare; }
    RefreshRotatableIcon *refreshIcon() const { return m_refreshIcon; }
    bool rippleRunning() const { return m_ripple.state() == QAbstractAnimation::Running; }

    static inline const QColor kConnected = QColor(0x4C, 0xAF, 0x50);
    static constexpr int kRippleMs = 1200;
    static constexpr int kRippleDelayMs = 300;

private:
    friend class ConnectCircle;
    void tap();
    void onRenew();
    void onRefresh();

    MainController &m_controller;
    QWidget *m_circle = nullptr;
    QSpacerItem *m_circleGap = nullptr;
    QLabel *m_caption = nullptr;
    QLabel *m_time = nullptr;
    QWidget *m_active = nullptr;
    QWidget *m_expired = nullptr;
    QWidget *m_renew = nullptr;
    QString m_renewText;
    QHBoxLayout *m_row = nullptr;
    QWidget *m_refreshSquare = nullptr;
    RefreshRotatableIcon *m_refreshIcon = nullptr;
    QVariantAnimation m_ripple;
    int m_lastStatus = -1;
    QString m_circleLook; // what the circle was last painted with
};

class HomeScreen : public AppScreen {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget *parent = nullptr);

    AppScaffold *scaffold() const { return m_scaffold; }
    VpnControlPanel *controlPanel() const { return m_panel; }
    ConnectVpnButton *connectButton() const { return m_button; }
    AccountPlanInformation *planCard() const { return m_plan; } // hidden while the plan has expired
    NotificationButton *bell() const { return m_bell; }
    NavigationBarDrawer *drawer() const { return m_drawer; }
    // The background picture's asset key; empty for none.
    QString backgroundImage() const { return m_backgroundKey; }

    // Where the connect button's area goes, in the body's coordinates.
    struct ButtonRoom {
        int ceiling; // the panel's bottom
        int floor;   // the plan card's top, or the layer's bottom without one
        int bottom;  // the area's bottom as designed
        int wanted;  // the area's height as designed
        int content; // what the circle and its lines need, from the circle's top
        int gap;     // kept free below the panel
    };
    struct ButtonPlace {
        int top;
        int height;
    };
    static ButtonPlace placeConnectButton(const ButtonRoom &room);

protected:
    void updateView() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    int buttonContentHeight(int width) const;
    // The step after each build: the update check once per run, the in-app
    // notices once after an offered update's page has gone.
    void afterBuild();

    MainController &m_controller;
    AppScaffold *m_scaffold = nullptr;
    QWidget *m_body = nullptr;
    VpnControlPanel *m_panel = nullptr;
    ConnectVpnButton *m_button = nullptr;
    AccountPlanInformation *m_plan = nullptr;
    NotificationButton *m_bell = nullptr;
    NavigationBarDrawer *m_drawer = nullptr;
    QWidget *m_background = nullptr;
    QString m_backgroundKey;
};

} // namespace velmorant
