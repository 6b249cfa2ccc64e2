// The log page: the engine output lines the log controller collected, with
// clear, jump-to-end and copy controls. Always laid out left to right.
#pragma once

#include "logic/log_controller.h"
#include "ui/screens/app_screen.h"

#include <QStringList>

class QListWidget;

namespace velmorant {

class AppScaffold;

class LogPage : public AppScreen {
    Q_OBJECT
public:
    // The most lines the page shows: the newest ones.
    static constexpr int kMaxLines = LogController::kMaxLines;

    explicit LogPage(LogController &controller, QWidget *parent = nullptr);
    // The line list; it is the page's own scroll controller.
    QListWidget *scrollController() const { return m_list; }

protected:
    void updateView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scrollToEnd();
    void copyAll();

    LogController &m_controller;
    QListWidget *m_list;
    QStringList m_shown;
};

} // namespace velmorant
