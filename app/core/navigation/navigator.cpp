#include "core/navigation/navigator.h"

namespace velmorant {

Navigator &Navigator::instance()
{
    static Navigator navigator;
    return navigator;
}

void Navigator::pushNamedAndRemoveAll(const QString &route)
{
    m_stack = {route};
    changed();
}

void Navigator::pushNamed(const QString &route)
{
    m_stack.append(route);
    changed();
}

void Navigator::pop()
{
    if (m_stack.size() <= 1)
        return; // the first route stays
    m_stack.removeLast();
    changed();
}

void Navigator::setListener(std::function<void(const QStringList &)> listener)
{
    m_listener = std::move(listener);
}

void Navigator::changed()
{
    if (m_listener)
        m_listener(m_stack);
}

} // namespace velmorant
