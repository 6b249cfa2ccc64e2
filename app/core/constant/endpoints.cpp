/*
 * The base address starts as an empty QString until code assigns it.
 */
#include "core/constant/endpoints.h"

namespace velmorant {

QString EndPoints::BASE_LINK;

} // namespace velmorant
