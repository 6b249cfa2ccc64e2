// The system's secret store through QtKeychain: the desktop's secret service
// (libsecret) on Linux, the Keychain on macOS. Every call ends, at the latest
// after `timeLimit`; a store that is missing, locked away or silent reads as
// unavailable, never as an error that escapes.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>

namespace velmorant::SecretStore {

enum class Outcome { done, absent, unavailable };

struct Reading {
    Outcome outcome = Outcome::unavailable;
    QString text; // only when done
};

// The entries live under this service name in the store.
inline constexpr const char *kService = "Velmorant";
// The longest a call waits for the store (an unlock prompt may be on screen).
inline std::chrono::milliseconds timeLimit{20000};

QCoro::Task<Reading> read(QString key);
QCoro::Task<Outcome> write(QString key, QString text);
// `done` also when there was nothing to remove.
QCoro::Task<Outcome> remove(QString key);

} // namespace velmorant::SecretStore
