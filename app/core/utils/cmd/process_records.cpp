#include "core/utils/cmd/process_records.h"

namespace velmorant {

int &singPID()
{
    static int value = -1;
    return value;
}

int &xrayPID()
{
    static int value = -1;
    return value;
}

int &mieruPID()
{
    static int value = -1;
    return value;
}

int &naivePID()
{
    static int value = -1;
    return value;
}

int &ocPID()
{
    static int value = -1;
    return value;
}

ConnectionRun &connectionRun()
{
    static ConnectionRun value;
    return value;
}

QString &encryptedSingBoxConfig()
{
    static QString value;
    return value;
}

QString &encryptedXrayConfig()
{
    static QString value;
    return value;
}

QString &encryptedPluginConfig()
{
    static QString value;
    return value;
}

CommandTimings &commandTimings()
{
    static CommandTimings value;
    return value;
}

CommandHooks &commandHooks()
{
    static CommandHooks value;
    return value;
}

} // namespace velmorant
