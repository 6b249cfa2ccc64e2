#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace velmorant {

// The application's one navigator: a stack of route names. Controllers and the
// account client reach the current view through it without a view of their own;
// the shell follows `stackChanged` and shows the top route.
//
// Every entry carries an opening number of its own, so a route opened again
// (even by the same name, even after a replacement) is a new opening and gets
// a new screen. Dialogs, sheets and popups stand above the top page on the same
// stack: the shell registers them as the layer hook, and `pop` closes the top
// one of those before any page.
class Navigator : public QObject {
    Q_OBJECT
public:
    static Navigator &instance();

    // Replaces the whole stack by one route; whatever stood above the pages closes.
    void pushNamedAndRemoveAll(const QString &route);
    void pushNamed(const QString &route);
    // Closes the top dialog, sheet or popup, else removes the top page (the first route stays).
    void pop();
    // The user's back (Escape): like `pop`, but an entry that cannot be dismissed
    // stays. True when something closed or refused to.
    bool maybePop();
    // Empties the stack without a `stackChanged` (the end of a test).
    void reset() { m_entries.clear(); }

    QStringList stack() const;
    // One number per entry, bottom first; a new opening never reuses one.
    QList<quint64> openings() const;
    QString currentRoute() const { return m_entries.isEmpty() ? QString() : m_entries.last().route; }

    // What stands above the top page. `closeTop(userBack)` closes the topmost
    // entry over the top page and says whether there was one (refusing counts as
    // handled for a user's back); `closeAll` closes every one. One shell holds
    // it: setting one while another is set throws std::logic_error; an empty
    // one clears it.
    struct LayerHook {
        std::function<bool(bool userBack)> closeTop;
        std::function<void()> closeAll;
    };
    void setLayerHook(LayerHook hook);
    bool hasLayerHook() const { return bool(m_layers.closeTop); }

Q_SIGNALS:
    // The stack after every change.
    void stackChanged(const QStringList &stack);

private:
    struct Entry {
        QString route;
        quint64 opening = 0;
    };
    void changed();
    Entry newEntry(const QString &route) { return {route, ++m_lastOpening}; }

    QList<Entry> m_entries;
    quint64 m_lastOpening = 0;
    LayerHook m_layers;
};

} // namespace velmorant
