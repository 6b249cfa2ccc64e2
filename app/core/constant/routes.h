#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace velmorant {

// One named route: how its screen is made. A shared screen is made once and
// handed out again at every opening; the others are new at each opening.
struct AppRoute {
    QString name;
    std::function<QWidget *()> build;
    bool sharedInstance = false;
};

using AppRoutes = std::vector<AppRoute>;

// A new route table, in its fixed order. Names are matched exactly.
AppRoutes getAppRoutes();
// The route of that exact name, or null.
const AppRoute *findRoute(const AppRoutes &routes, const QString &name);

} // namespace velmorant
