// The one answerer of a question a lower layer asks a higher one (a value,
// a yes or no). A question has one answer, so this is no signal: the
// composition root sets the answerer once, and a second one is refused
// instead of silently taking its place.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace velmorant {

// Sets `slot` to `provider`; an empty provider clears it. Throws
// std::logic_error when another provider is set already.
template <typename Signature>
void setOneProvider(std::function<Signature> &slot, std::function<Signature> provider, const char *what)
{
    if (slot && provider)
        throw std::logic_error(std::string(what) + " has a provider already");
    slot = std::move(provider);
}

} // namespace velmorant
