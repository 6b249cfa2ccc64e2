#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace velmorant {

// The application's one navigator: a stack of route names. Controllers and the
// account client reach the current view through it without a view of their own;
// the shell installs itself as the listener that shows the top route.
class Navigator {
public:
    static Navigator &instance();

    // Replaces the whole stack by one route.
    void pushNamedAndRemoveAll(const QString &route);
    void pushNamed(const QString &route);
    void pop();
    // Empties the stack without telling the listener (the end of a test).
    void reset() { m_stack.clear(); }

    QStringList stack() const { return m_stack; }
    QString currentRoute() const { return m_stack.isEmpty() ? QString() : m_stack.last(); }

    // Told the stack after every change.
    void setListener(std::function<void(const QStringList &)> listener);

private:
    void changed();

    QStringList m_stack;
    std::function<void(const QStringList &)> m_listener;
};

} // namespace velmorant
