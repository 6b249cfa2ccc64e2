// The plans screen: the renewal plans by number of users, one tab each, and
// the way to the service's payment page once a plan is marked.
#pragma once

#include "data/models/rp/login_rp/login_rp.h"
#include "ui/screens/app_screen.h"

#include <QWidget>

#include <functional>
#include <vector>

class QTabBar;
class QStackedWidget;
class QVBoxLayout;

namespace velmorant {

class AppScaffold;
class MainController;

// The label of the tab for `users`: in English a plural "s" above one user;
// digits as the language writes them.
QString planTabLabel(int users, const QString &language);
// A plan's three figures as shown: traffic ("ultimate" when absent), time
// (period and unit) and price; numbers as the dashboard sent them.
struct PlanCells {
    QString traffic, time, price;
};
PlanCells planCells(const Plans &plan, const QString &language);

class PlansDataTableHeader : public QWidget {
    Q_OBJECT
public:
    PlansDataTableHeader(const QString &trafficUnit, const QString &priceUnit, QWidget *parent = nullptr);
};

class PlansDataTableItem : public QWidget {
    Q_OBJECT
public:
    PlansDataTableItem(const Plans &plan, bool marked, std::function<void()> onTap, QWidget *parent = nullptr);
    bool marked() const { return m_marked; }

protected:
    void mouseReleaseEvent(class QMouseEvent *event) override;

private:
    bool m_marked;
    std::function<void()> m_onTap;
};

class PlansDataTable : public QWidget {
    Q_OBJECT
public:
    PlansDataTable(const std::vector<Plans> &plans, int selected, std::function<void(int)> onSelect,
                   const QString &trafficUnit, const QString &priceUnit, QWidget *parent = nullptr);
};

class PlanScreen : public AppScreen {
    Q_OBJECT
public:
    explicit PlanScreen(MainController &controller, QWidget *parent = nullptr);
    int selectedPlanIndex() const { return m_selected; }

protected:
    void updateView() override;

private:
    MainController &m_controller;
    int m_selected = -1; // one index for every tab
    int m_tab = 0;
    std::string m_shown; // what the table was last built from
    AppScaffold *m_scaffold;
    QVBoxLayout *m_body;
};

} // namespace velmorant
