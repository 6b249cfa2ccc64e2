// A connected home screen left alone: the counter's tick each second repaints
// the time line and none of what it did not change; a change of status still
// repaints the circle.
#include "composition/app.h"
#include "logic/main_controller.h"
#include "ui/screens/home/account_plan_information.h"
#include "ui/screens/home/home_screen.h"
#include "ui/screens/home/notification_button.h"

#include "support/app_shell.h"
#include "support/controller_state.h"
#include "support/root_view_fixture.h"
#include "support/settle.h"

#include <QHash>
#include <QLabel>

using namespace velmorant;
using velmorant::testing::ControllerState;
using velmorant::testing::shell;
using velmorant::testing::spinUntil;

namespace {

// Paint events by widget since the last reset.
class PaintCount : public QObject {
public:
    PaintCount() { QCoreApplication::instance()->installEventFilter(this); }
    ~PaintCount() override { QCoreApplication::instance()->removeEventFilter(this); }
    PaintCount(const PaintCount &) = delete;
    PaintCount &operator=(const PaintCount &) = delete;

    void reset() { m_counts.clear(); }
    int of(const QWidget *widget) const { return m_counts.value(widget); }
    // The widget's and those of every widget inside it.
    int within(const QWidget *widget) const
    {
        int sum = of(widget);
        for (const QWidget *child : widget->findChildren<QWidget *>())
            sum += of(child);
        return sum;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_counts[watched];
        return false;
    }

private:
    QHash<const QObject *, int> m_counts;
};

class HomeAtRest : public velmorant::testing::ShownRootViewTest {
protected:
    static MainController &main() { return DependencyContainer::find<MainController>(); }
};

} // namespace

TEST_F(HomeAtRest, TheCounterRepaintsItsTimeLineAndAStatusChangeTheCircle)
{
    // A limited plan and no background picture (its decoding would repaint the circle).
    LoginRp reply;
    reply.data = Data::fromJson(json::Json::parse(R"json({
      "activePlan": {
        "created_at": "1403-01-01 10:00:00", "expire_date": "1403-01-31 10:00:00",
        "plan_traffic_amount": 40, "full_used_amount": 10, "total_remaining_traffic": 30,
        "total_remaining_days": 20, "is_plan_traffic_amount_unlimited": false,
        "traffic_amount_unit_translations": {"en": "GB", "fa": "گیگ"}
      }
    })json"));
    ControllerState::setDashboard(main(), reply);
    ControllerState::setDashboardLoaded(main(), true);
    ControllerState::setVpnStatus(main(), ReqStatus::SUCCESS);
    ControllerState::setConnectionTime(main(), MainController::formatElapsed(5));

    PaintCount paints;
    AppState::navigatorKey().pushNamedAndRemoveAll(QStringLiteral("/HOME_ROUTE"));
    auto *home = qobject_cast<HomeScreen *>(shell()->shownScreen());
    ASSERT_NE(home, nullptr);
    ConnectVpnButton *button = home->connectButton();
    auto *time = button->findChild<QLabel *>(QStringLiteral("time"));
    auto *bell = home->findChild<NotificationButton *>();
    ASSERT_NE(time, nullptr);
    ASSERT_NE(bell, nullptr);
    // The screen's first paints, the plan card's last among them.
    ASSERT_TRUE(spinUntil([&] {
        return paints.of(time) > 0 && paints.of(button->circle()) > 0 && paints.of(home->planCard()->trafficHalf()) > 0;
    }));

    // Each tick's changes are painted in one pass, the time line's among them.
    // The first announcement after opening still lays out the plan card once.
    paints.reset();
    ControllerState::setConnectionTime(main(), MainController::formatElapsed(6));
    Q_EMIT main().changed();
    ASSERT_TRUE(spinUntil([&] { return paints.of(time) > 0; }));
    for (int second = 7; second <= 9; ++second) {
        SCOPED_TRACE(second);
        paints.reset();
        ControllerState::setConnectionTime(main(), MainController::formatElapsed(second));
        Q_EMIT main().changed();
        ASSERT_TRUE(spinUntil([&] { return paints.of(time) > 0; }));
        EXPECT_EQ(button->timeLine(), MainController::formatElapsed(second));
        EXPECT_EQ(paints.within(button->circle()), 0);
        EXPECT_EQ(paints.within(home->planCard()), 0);
        EXPECT_EQ(paints.within(bell), 0);
    }

    paints.reset();
    ControllerState::setVpnStatus(main(), ReqStatus::INITIAL);
    Q_EMIT main().changed();
    EXPECT_TRUE(spinUntil([&] { return paints.of(button->circle()) > 0; }));
    EXPECT_TRUE(button->timeLine().isEmpty());
}
