/*
 * Holds the throw behind EnsureDecodedRoom, keeping exception types out of the header.
 */
#include "core/filters/DecodeLimit.h"

#include "core/support/Exceptions.h"

namespace Vorn::Pagewright::Engine {

void ThrowStreamTooLong() { throw IOException("Stream was too long."); }

}  // namespace Vorn::Pagewright::Engine
