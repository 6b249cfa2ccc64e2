#include "core/navigation/navigator.h"

namespace velmorant {

Navigator &Navigator::instance()
{
    static Navigator navigator;
    return navigator;
}

void Navigator::pushNamedAndRemoveAll(const QString &route)
{
    if (m_layers.closeAll)
        m_layers.closeAll();
    m_entries = {newEntry(route)};
    changed();
}

void Navigator::pushNamed(const QString &route)
{
    m_entries.append(newEntry(route));
    changed();
}

void Navigator::pop()
{
    if (m_layers.closeTop && m_layers.closeTop(false))
        return;
    if (m_entries.size() <= 1)
        return; // the first route stays
    m_entries.removeLast();
    changed();
}

bool Navigator::maybePop()
{
    if (m_layers.closeTop && m_layers.closeTop(true))
        return true;
    if (m_entries.size() <= 1)
        return false;
    m_entries.removeLast();
    changed();
    return true;
}

QStringList Navigator::stack() const
{
    QStringList names;
    for (const Entry &entry : m_entries)
        names << entry.route;
    return names;
}

QList<quint64> Navigator::openings() const
{
    QList<quint64> numbers;
    for (const Entry &entry : m_entries)
        numbers << entry.opening;
    return numbers;
}

void Navigator::setListener(std::function<void(const QStringList &)> listener)
{
    m_listener = std::move(listener);
}

void Navigator::changed()
{
    if (m_listener)
        m_listener(stack());
}

} // namespace velmorant
