/*
 * Keeps the navigator's list of entries, leaves the closing of dialogs, sheets and popups to the
 * shell's layer hook, and sends stackChanged with the route names after each change to that list.
 */
#include "core/navigation/navigator.h"

#include <stdexcept>

namespace velmorant {

Navigator &Navigator::instance()
{
    static auto *const navigator = new Navigator;
    return *navigator;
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
    // When the hook reports that it handled a layer, the pages stay as they are and no
    // stackChanged is sent.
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

void Navigator::setLayerHook(LayerHook hook)
{
    // Only two hooks that both have closeTop clash. An empty hook, or one with only closeAll,
    // replaces the current one, so a shell clears its hook by setting an empty one.
    if (m_layers.closeTop && hook.closeTop)
        throw std::logic_error("the navigator's layers have a shell already");
    m_layers = std::move(hook);
}

void Navigator::changed()
{
    Q_EMIT stackChanged(stack());
}

} // namespace velmorant
