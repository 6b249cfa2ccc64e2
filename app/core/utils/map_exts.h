#pragma once

#include "core/json/field_table.h"

namespace velmorant::MapExts {

// True when the object reads as a WireGuard record with an endpoint; a value
// the record reader refuses throws json::JsonTypeError.
bool isMapWWProtocol(const json::Json &object);

} // namespace velmorant::MapExts
