// The one way an address leaves the program for the system.
#pragma once

#include "core/utils/poll_clock.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace velmorant {

enum class LinkOpening { opened, refused, notOpened };

// How long the system opener's exit status is awaited. One still running then
// has handed the address to a program that stays in the foreground (xdg-open
// outside a desktop environment waits for the browser it started): the
// address counts as opened, and the opener is left to end by itself.
inline constexpr int kLinkOpenerWaitMs = 10000;

// Every address the program opens goes through here: the about screen's, the
// drawer's and its banner's, the renewal and the update links. One rule: a
// well-formed address of an openable scheme (UrlLauncherService::
// isOpenableScheme; a web address with a host, any other with something after
// the scheme). Where the launcher names its opener program and the tool
// folders have it, that program runs with the address as its one argument (no
// shell) and its exit status decides, awaited without holding the loop; else
// the launcher's own answer. A refused address, or one not opened, is told in
// one error toast and a debug line naming `what`.
QCoro::Task<LinkOpening> openLink(QString address, QString what);
// openLink for a tap: nobody awaits it.
void tapLink(const QString &address, const QString &what);
// How many openers' answers are still awaited.
int linkAnswersPending();
// The clock of that wait (tests step a virtual one); null: the system's.
void setLinkClock(PollClock *clock);

} // namespace velmorant
