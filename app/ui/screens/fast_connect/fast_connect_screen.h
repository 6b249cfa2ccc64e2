// The two pages of the fastest-server search: the choice of the internet
// provider, then the provider with the search's progress over a moving wave.
#pragma once

#include "data/models/rp/login_rp/server_records.h"
#include "ui/screens/app_screen.h"
#include "ui/widgets/control_support.h"

#include <QPointer>
#include <QVariantAnimation>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace velmorant {

class AppScaffold;
class BoltButton;
class MainController;

// A provider's picture: the shipped asset of its icon code, else a tile with
// the first letter of its name. `grey` draws it without colour.
QPixmap providerPicture(const ISP &isp, int side, bool grey);
// The provider's name in the current language, else in English.
QString providerName(const ISP &isp);
// "<description> - <b>NN%</b>" for the search's progress (0 to 1), digits in the language's script.
QString progressLine(double progress);

// One provider: its picture and name, in colour when chosen, grey otherwise.
class ProviderRow : public RippleSurface {
    Q_OBJECT
public:
    ProviderRow(const ISP &isp, std::function<void()> onTap, QWidget *parent = nullptr);
    void setChosen(bool chosen);
    bool chosen() const { return m_chosen; }
    const ISP &isp() const { return m_isp; }
    QLabel *nameLabel() const { return m_name; }

private:
    ISP m_isp;
    bool m_chosen = true;
    QLabel *m_picture = nullptr;
    QLabel *m_name = nullptr;
};

class FastConnectScreen : public AppScreen {
    Q_OBJECT
public:
    explicit FastConnectScreen(QWidget *parent = nullptr);

    const std::vector<ProviderRow *> &rows() const { return m_rows; }
    const std::optional<ISP> &choice() const { return m_choice; }
    BoltButton *connectButton() const { return m_connect; }

protected:
    void updateView() override;

private:
    void connectTapped();

    QPointer<MainController> m_main;
    AppScaffold *m_scaffold = nullptr;
    QLabel *m_heading = nullptr;
    std::vector<ProviderRow *> m_rows;
    std::optional<ISP> m_choice; // each opening starts without one
    QVBoxLayout *m_buttonHolder = nullptr;
    BoltButton *m_connect = nullptr;
};

// Lines swinging like a wave, behind the search's progress.
class WaveView : public QWidget {
    Q_OBJECT
public:
    explicit WaveView(QWidget *parent = nullptr);
    bool running() const { return m_phase.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation m_phase;
};

// The search's thin progress bar.
class ThinProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ThinProgressBar(QWidget *parent = nullptr);
    void setValue(double value);
    double value() const { return m_value; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
};

class FastConnectScreen2 : public AppScreen {
    Q_OBJECT
public:
    explicit FastConnectScreen2(QWidget *parent = nullptr);
    // Leaving the page stops a search that still runs.
    ~FastConnectScreen2() override;

    QLabel *progressText() const { return m_progress; }
    ThinProgressBar *progressBar() const { return m_bar; }
    QLabel *providerLabel() const { return m_name; }
    WaveView *wave() const { return m_wave; }
    QWidget *connectingButton() const { return m_connecting; }

protected:
    void updateView() override;

private:
    QPointer<MainController> m_main;
    AppScaffold *m_scaffold = nullptr;
    WaveView *m_wave = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_picture = nullptr;
    QLabel *m_name = nullptr;
    QWidget *m_connecting = nullptr;
    ThinProgressBar *m_bar = nullptr;
    QLabel *m_progress = nullptr;
    std::optional<std::string> m_shownProvider;
};

} // namespace velmorant
