#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkReply>
#include <QObject>
#include <QSet>

namespace velmorant::testing {

// Watches every network reply the loop hands an event to, and notes a reply
// deleted while such an event of its own is still being handled: its queued
// abort, its transfer time-out, its data or end from Qt's HTTP thread. Qt's code
// touches the reply again after emitting `finished` there, so a deletion at that
// point is a use after free that crashes only when the memory was reused.
class ReplyDeletionWatch : public QObject {
public:
    ReplyDeletionWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~ReplyDeletionWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    ReplyDeletionWatch(const ReplyDeletionWatch &) = delete;
    ReplyDeletionWatch &operator=(const ReplyDeletionWatch &) = delete;

    int seen() const { return m_seen; }
    int gone() const { return m_gone; }
    int goneInTheirOwnEvent() const { return m_goneInOwnEvent; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The events through which the loop drives objects; a deferred delete
        // is the orderly way for a reply to go.
        if (event->type() == QEvent::DeferredDelete) {
            m_handling = nullptr;
            return false;
        }
        if (event->type() != QEvent::MetaCall && event->type() != QEvent::Timer)
            return false;
        m_handling = watched; // compared only, never followed
        auto *reply = qobject_cast<QNetworkReply *>(watched);
        if (reply && !m_watched.contains(reply)) {
            m_watched.insert(reply);
            ++m_seen;
            connect(reply, &QObject::destroyed, this, [this, reply] {
                ++m_gone;
                if (m_handling == reply)
                    ++m_goneInOwnEvent;
                m_watched.remove(reply);
            });
        }
        return false;
    }

private:
    const QObject *m_handling = nullptr;
    QSet<const QObject *> m_watched;
    int m_seen = 0;
    int m_gone = 0;
    int m_goneInOwnEvent = 0;
};

} // namespace velmorant::testing
