// The plans screen: the renewal plans by number of users, one tab each, and
// the way to the service's payment page once a plan is marked.
#pragma once

#include "data/models/rp/login_rp/login_rp.h"
#include "ui/screens/app_screen.h"

#include <QTabBar>
#include <QWidget>

#include <functional>
#include <vector>

class QTabBar;
class QStackedWidget;
class QVBoxLayout;

namespace velmorant {

class AppScaffold;
class MainController;

// The label of the tab for `users`, in the current language's plural form and digits.
QString planTabLabel(int users);
// A plan's three figures as shown: traffic ("ultimate" when absent), time
// (period and unit, counted in the language's plural form) and price; numbers
// as the dashboard sent them, in the current language's digits and grouping.
struct PlanCells {
    QString traffic, time, price;
};
PlanCells planCells(const Plans &plan, const QString &language);

// The tabs of the user counts: all of them in the bar's width, their labels
// drawn smaller (down to 60 %) where a language's words are long.
class FittingTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit FittingTabBar(const QFont &font, QWidget *parent = nullptr);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit(double pointSize);
    static constexpr int kSidePadding = 6;
    QFont m_font;
    double m_pointSize = 0;
};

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
