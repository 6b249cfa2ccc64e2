// The domain rules screen: the rules switch, a live search, one card per rule
// (Block and Direct exclude each other, Delete removes at once) and a floating
// add button that steps aside while the list is scrolled towards its end.
#pragma once

#include "core/config/model/domain_rule.h"
#include "ui/screens/app_screen.h"
#include "ui/widgets/control_support.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>

class QLabel;
class QScrollArea;

namespace velmorant {

class AppCheckBox;
class AppScaffold;
class AppTextField;
class SettingsController;
class SmallSwitch;

// One rule: its domain (scrolling sideways from 23 characters on), Block,
// Direct and Delete. The handlers get the rule as the user changed it.
class DomainRuleCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kScrollFrom = 23; // characters

    DomainRuleCard(const DomainRule &rule, std::function<void(const DomainRule &)> onEdit,
                   std::function<void(const DomainRule &)> onDelete, QWidget *parent = nullptr);
    const DomainRule &rule() const { return m_rule; }
    // The same domain with other marks: the boxes follow.
    void setMarks(const DomainRule &rule);
    AppCheckBox *blockBox() const { return m_block; }
    AppCheckBox *directBox() const { return m_direct; }
    QWidget *deleteButton() const { return m_delete; }
    QWidget *domainText() const { return m_domain; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DomainRule m_rule;
    AppCheckBox *m_block;
    AppCheckBox *m_direct;
    QWidget *m_delete;
    QWidget *m_domain;
};

// The floating add button: a "+" that hides while the user scrolls the list
// towards its end and comes back on a scroll towards the start or once the
// scrolling rests.
class CustomTab : public RippleSurface {
    Q_OBJECT
public:
    static constexpr int kRestMs = 400;

    CustomTab(QScrollArea *list, std::function<void()> onPress, QWidget *parent = nullptr);
    bool visibleState() const { return m_visible; }
    // While false, scroll changes (a list being rebuilt) move nothing.
    void setFollowing(bool following) { m_following = following; }
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintSurface(QPainter &painter) override;

private:
    void scrolled(int value);
    void setVisibleState(bool visible);

    bool m_visible = true;
    bool m_following = true;
    int m_last = 0;
    QTimer m_rest;
};

class DomainRuleSetScreen : public AppScreen {
    Q_OBJECT
public:
    // Owns `scrollController`, the rule list's scroller. Opens with an empty
    // search whatever an earlier visit left.
    DomainRuleSetScreen(SettingsController *settings, QScrollArea *scrollController, QWidget *parent = nullptr);

    QScrollArea *scrollController() const { return m_scroll; }
    QList<DomainRuleCard *> cards() const;
    CustomTab *addButton() const { return m_add; }

    // What the add dialog's save does with the text: adds a host name or an IP
    // address (trimmed), else shows the "domainOrIp" toast.
    void saveDomain(const std::optional<QString> &text);

protected:
    void updateView() override;

private:
    void searchAgain();

    QPointer<SettingsController> m_settings;
    QScrollArea *m_scroll;
    AppScaffold *m_scaffold = nullptr;
    SmallSwitch *m_switch = nullptr;
    QLabel *m_switchLabel = nullptr;
    AppTextField *m_search = nullptr;
    QLabel *m_nothingFound = nullptr;
    QWidget *m_list = nullptr;
    CustomTab *m_add = nullptr;
    QList<DomainRule> m_shown;
    bool m_built = false;
};

} // namespace velmorant
