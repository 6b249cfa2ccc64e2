// What a controller wants the user to see or answer, said as signals. The
// controllers know no screen: the composition root connects these signals to
// the navigator, the toasts, the dialogs and the sheets (composition/present.h).
// Connections are direct, so the effects come in the order of the emissions.
#pragma once

#include "data/models/rp/login_rp/login_rp.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace velmorant {

// The home screen's route, opened after a sign-in or a search.
inline QString homeRoute()
{
    return QStringLiteral("/HOME_ROUTE");
}

// How a route opens on the navigator's stack.
enum class Opening {
    push,             // on top
    replaceAll,       // as the whole stack; whatever stood above the pages closes
    popThenReplaceAll // the top dialog, sheet or page closed first
};

enum class Toast { error, success };

// The topic of the toasts that tell how a connection ended or failed to start:
// a later connection's start takes them away.
inline QString connectionEndTopic()
{
    return QStringLiteral("connectionEnd");
}

// A question for the user. `onYes` runs when the user agrees (confirms,
// retries, submits); any other answer changes nothing here.
struct Question {
    enum class Form {
        confirmation, // a dialog over the window: `text`, a `yes` button and cancel; closed before `onYes`
        retry,        // the sheet that cannot be dismissed: retry, or exit the program
        systemAlert,  // the system's alert, seen with the window hidden too: `text`, `yes` and cancel
    };
    Form form = Form::confirmation;
    QString text;
    QString yes;
    std::function<void()> onYes;
};

class Announcer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // An error toast; nothing without a message.
    void showError(const std::optional<QString> &message)
    {
        if (message)
            Q_EMIT toast(Toast::error, *message);
    }

Q_SIGNALS:
    void open(const QString &route, Opening how);
    // `topic` names what the toast is about; empty for none.
    void toast(Toast kind, const QString &text, const QString &topic = QString());
    // The toasts of the topic still shown go.
    void withdrawToasts(const QString &topic);
    // The loading overlay up (unless it is) or down.
    void loading(bool shown);
    void ask(const Question &question);
    // An in-app notice of the dashboard that was not shown before.
    void notice(const InAppNotification &notice);
};

} // namespace velmorant
