// The control panel of the home screen: the protocol group, the server (or the
// fastest choice) and the DNS preset, each row opening the page of its choice.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace velmorant {

class MainController;
struct VpnService;
struct Data;

// One row: picture, gradient title, subtitle, arrow; the whole row taps.
class PanelListTile : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QWidget *leading = nullptr; // shown 28 by 28
        QString title;
        QList<QColor> titleGradient;
        QWidget *subtitle = nullptr;
        std::function<void()> onTap;
        bool divider = false;
    };
    explicit PanelListTile(Options options, QWidget *parent = nullptr);
    QString title() const { return m_options.title; }
    QWidget *subtitle() const { return m_options.subtitle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Options m_options;
    QWidget *m_titleBox = nullptr;
};

class VpnControlPanel : public QWidget {
    Q_OBJECT
public:
    explicit VpnControlPanel(MainController &controller, QWidget *parent = nullptr);
    // Builds the rows again from the controller and the store.
    void refresh();

    PanelListTile *protocolRow() const { return m_protocol; }
    PanelListTile *connectionRow() const { return m_connection; }
    PanelListTile *dnsRow() const { return m_dns; } // null while not shown

    // The connection row's subtitle text, as handed to the picture-word text.
    QString connectionSubtitle() const;
    // Whether the DNS row is shown for this server and dashboard.
    static bool showsDnsRow(const VpnService *server, const Data *dashboard);
    // The name of the stored DNS preset, without a part in parentheses; a
    // stored index outside the presets names the first preset.
    static QString dnsPresetName();

private:
    void onProtocolTap();
    void onConnectionTap();

    MainController &m_controller;
    QWidget *m_rows = nullptr;
    PanelListTile *m_protocol = nullptr;
    PanelListTile *m_connection = nullptr;
    PanelListTile *m_dns = nullptr;
    QStringList m_shown; // what the rows were made to show
};

} // namespace velmorant
