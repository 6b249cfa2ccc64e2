// The protocol groups of the dashboard; choosing one selects it with its first
// server and closes the page. Built once when opened.
#pragma once

#include "data/models/rp/login_rp/server_records.h"
#include "ui/screens/app_screen.h"

#include <functional>

namespace velmorant {

class AppScaffold;

// One group's row: its picture, its name and the arrow, always left to right.
class ProtocolWidget : public QWidget {
    Q_OBJECT
public:
    ProtocolWidget(const Protocols &protocol, std::function<void()> onTap, QWidget *parent = nullptr);
};

class ProtocolScreen : public AppScreen {
    Q_OBJECT
public:
    explicit ProtocolScreen(QWidget *parent = nullptr);
    // The groups that have rows, in the dashboard's order.
    const std::vector<Protocols> &groups() const { return m_groups; }

protected:
    void updateView() override;

private:
    void choose(const Protocols &protocol);

    AppScaffold *m_scaffold = nullptr;
    std::vector<Protocols> m_groups;
};

} // namespace velmorant
