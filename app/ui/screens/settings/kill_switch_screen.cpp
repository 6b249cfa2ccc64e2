/*
 * Builds two settings screens. KillSwitchAndroidScreen shows translated steps, a button that asks
 * AppChannel to open the system VPN settings, and a help sheet. Only its texts can change, so its
 * updateView builds the whole body again and drops the old one. PerAppProxyScreen holds a switch
 * stored through SharedStore and a turning spinner, and reads the switch state back from the store
 * on each updateView.
 */
#include "ui/screens/settings/kill_switch_screen.h"

#include "core/localization/localization.h"
#include "core/plugin_port/app_channel.h"
#include "core/theme/app_fonts.h"
#include "core/theme/screen_util.h"
#include "core/utils/detached_task.h"
#include "data/datastores/local/shared_store.h"
#include "logic/settings_controller.h"
#include "ui/screens/settings/settings_controls.h"
#include "ui/screens/settings/settings_sheets.h"
#include "ui/widgets/app_buttons.h"
#include "ui/widgets/app_card.h"
#include "ui/widgets/app_scaffold.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace velmorant {

namespace {

// Any std::exception from the channel is swallowed. The counter lives in the screen, so it is
// incremented only while the guarded pointer shows the screen still exists; each call that
// finishes adds one.
QCoro::Task<void> openVpnSettingsIgnoringTheAnswer(QPointer<KillSwitchAndroidScreen> screen, int *settled)
{
    try {
        co_await AppChannel::openVpnSettings();
    } catch (const std::exception &) {
        // The desktop host has no such settings: nothing to tell the user.
    }
    if (screen)
        ++*settled;
}

// A small turning arc, for as long as it is shown.
class SwitchSpinner : public QWidget {
public:
    explicit SwitchSpinner(int side, QWidget *parent) : QWidget(parent)
    {
        setFixedSize(side, side);
        // The angle runs from 0 to 360 in one second and loops forever (a loop count of -1); each
        // new value only asks for a repaint.
        m_turn.setStartValue(0.0);
        m_turn.setEndValue(360.0);
        m_turn.setDuration(1000);
        m_turn.setLoopCount(-1);
        connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &) { update(); });
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        // The animation runs only while the spinner is shown, so a hidden spinner does not keep
        // repainting.
        m_turn.start();
    }
    void hideEvent(QHideEvent *event) override
    {
        m_turn.stop();
        QWidget::hideEvent(event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        // QPainter arcs take sixteenths of a degree, and positive angles turn counter-clockwise,
        // so the negated value turns the 270-degree arc clockwise; at 90 degrees the start is
        // -1440.
        const int start = static_cast<int>(-m_turn.currentValue().toDouble() * 16);
        painter.drawArc(box, start, 270 * 16);
    }

private:
    QVariantAnimation m_turn;
};

QCoro::Task<void> storePerAppSwitch(bool value, QPointer<SettingsController> settings)
{
    // The value is stored before the signal, so a redraw reads the new state; the guarded pointer
    // is checked after the await because the controller may be gone by then.
    co_await SharedStore::setDirectSelectedApp(value);
    if (settings)
        Q_EMIT settings->changed(); // the switch redraws from the store
}

} // namespace

KillSwitchAndroidScreen::KillSwitchAndroidScreen(QWidget *parent) : AppScreen(parent)
{
    setObjectName(QStringLiteral("KillSwitchAndroidScreen"));
    // The body is built in one place, which updateView shares.
    build();
}

void KillSwitchAndroidScreen::build()
{
    const QFont textFont = AppFonts::font(AppFonts::appFont(), AppFonts::s14());
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *steps = new QWidget;
    auto *stepColumn = new QVBoxLayout(steps);
    stepColumn->setSpacing(10);
    stepColumn->addWidget(new JustifiedText(Localization::tr(QStringLiteral("kill_switch_android_step1")), textFont,
                                            Qt::white, 2.0, steps));
    stepColumn->addWidget(new JustifiedText(Localization::tr(QStringLiteral("kill_switch_android_step2")), textFont,
                                            Qt::white, 1.5, steps));
    stepColumn->addWidget(new JustifiedText(Localization::tr(QStringLiteral("kill_switch_android_step3")), textFont,
                                            Qt::white, 1.5, steps));
    InverseElevatedButton::Options open;
    open.text = Localization::tr(QStringLiteral("kill_switch_android_open_settings"));
    open.onTap = [this] {
        // The task gets a guarded pointer and the address of m_settled; the helper touches the
        // counter only while the guard holds.
        startDetached(logUi(), openVpnSettingsIgnoringTheAnswer(QPointer<KillSwitchAndroidScreen>(this), &m_settled),
                      QStringLiteral("open VPN settings"));
    };
    auto *button = new InverseElevatedButton(open, steps);
    button->setObjectName(QStringLiteral("openSettingsButton"));
    stepColumn->addWidget(button);
    // The steps and the button share one card.
    column->addWidget(new AppCard(steps, {}));

    auto *divider = new QFrame(content);
    divider->setFixedHeight(2); // 1.5 units, drawn on whole pixels
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 90);"));
    column->addWidget(divider);
    column->addWidget(new JustifiedText(Localization::tr(QStringLiteral("kill_switch_android_bottom_des")), textFont,
                                        Qt::white, 1.5, content));
    column->addStretch();

    // The whole column scrolls, so long translations stay reachable.
    QScrollArea *scroll = clearScrollArea(content);

    auto *help = new BarIconButton(QStringLiteral("assets/images/question_mark.svg"), 25, [this] {
        descriptionBottomSheet(this, Localization::tr(QStringLiteral("settingsKillSwitch")),
                               Localization::tr(QStringLiteral("kill_switch_android_bottom_des")));
    });
    help->setObjectName(QStringLiteral("helpButton"));
    if (m_body) {
        // Out of the tree at once (no second title to find), deleted once its handlers are done.
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // The new frame is kept so that the next build can remove it.
    m_body = fillWithFrame(this, Localization::tr(QStringLiteral("settingsKillSwitch")), scroll, help);
}

void KillSwitchAndroidScreen::updateView()
{
    // Only the language changes what it shows: every text is made anew.
    build();
}

PerAppProxyScreen::PerAppProxyScreen(SettingsController *settings, QWidget *parent)
    : AppScreen(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("PerAppProxyScreen"));
    if (settings)
        follow(settings, &SettingsController::changed);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *line = new QHBoxLayout;
    line->addStretch();
    m_switch = new SmallSwitch(body);
    m_switch->setObjectName(QStringLiteral("perAppSwitch"));
    // A click only stores the value; the switch's shown state comes from SharedStore in
    // updateView.
    connect(m_switch, &SmallSwitch::clicked, this, [this](bool value) {
        startDetached(logUi(), storePerAppSwitch(value, m_settings), QStringLiteral("per-app switch"));
    });
    line->addWidget(m_switch);
    m_label = new QLabel(body);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setFont(AppFonts::font(AppFonts::appFont(), AppFonts::s15()));
    m_label->setStyleSheet(QStringLiteral("color: white;"));
    m_label->setWordWrap(true);
    line->addWidget(m_label, 1);
    column->addLayout(line);
    // The spinner's side is 15 units on ScreenUtil's width scale, rounded to whole pixels.
    auto *spinner = new SwitchSpinner(static_cast<int>(std::lround(ScreenUtil::w(15))), body);
    spinner->setObjectName(QStringLiteral("busySpinner"));
    column->addSpacing(12);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    column->addStretch();

    m_scaffold = fillWithFrame(this, Localization::tr(QStringLiteral("installedApps")), body);
    updateView();
}

void PerAppProxyScreen::updateView()
{
    m_scaffold->titleLabel()->setText(Localization::tr(QStringLiteral("installedApps")));
    m_label->setText(Localization::tr(QStringLiteral("directSelectedApp")));
    // The switch shows what SharedStore holds, whatever the last click was.
    m_switch->setChecked(SharedStore::isDirectSelectedApp());
}

} // namespace velmorant
