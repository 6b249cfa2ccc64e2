#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace velmorant {

class Session;
class CommandNotifier;

// One named route: how its screen is made. Every opening builds a new screen
// with a state of its own; the caller owns it.
struct AppRoute {
    QString name;
    std::function<QWidget *()> build;
};

using AppRoutes = std::vector<AppRoute>;

// A new route table, in its fixed order. Names are matched exactly. The
// screens that need the session get `session`, the start screen also the
// command layer's `notifier`; both outlive the table and the screens.
AppRoutes getAppRoutes(Session &session, const CommandNotifier &notifier);
// The route of that exact name, or null.
const AppRoute *findRoute(const AppRoutes &routes, const QString &name);

} // namespace velmorant
