#pragma once

#include "env.h"

#include <QString>

namespace velmorant {

// The account service's base address: the remote base host when there is one,
// else the built-in host that the flavour selects.
QString getApiWithFlavor(Flavor flavor, const QString &remoteBase);

} // namespace velmorant
