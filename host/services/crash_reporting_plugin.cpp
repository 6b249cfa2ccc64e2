/*
 * Publishes a crash-reporting service that records its start settings and user, and appends each
 * captured error to a list while logging it as a warning.
 */
#include "crash_reporting_plugin.h"

#include <QDebug>

namespace velmorant::host {

namespace {

// A local stand-in: it keeps reports in memory and sends nothing anywhere.
class CrashReporting : public embedder::CrashReportingService {
public:
    void start(const QString &reportingAddress, double tracesSampleRate) override
    {
        m_address = reportingAddress;
        m_sampleRate = tracesSampleRate;
        // A later start overwrites the address and sample rate; isStarted stays true.
        m_started = true;
    }
    bool isStarted() const override { return m_started; }
    void setUser(const QVariantMap &user) override { m_user = user; }
    void captureError(const QString &text) override
    {
        m_reports << text;
        qWarning().noquote() << "crash report (kept locally):" << text;
    }

private:
    QString m_address;
    double m_sampleRate = 0;
    bool m_started = false;
    QVariantMap m_user;
    QStringList m_reports;
};

} // namespace

void CrashReportingPlugin::registerWith(const std::shared_ptr<embedder::PluginRegistrar> &registrar)
{
    registrar->publish(std::make_shared<CrashReporting>());
}

} // namespace velmorant::host
