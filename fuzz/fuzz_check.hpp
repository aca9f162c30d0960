#pragma once
#include <cstdlib>

namespace fuzz {

/// A broken invariant is a finding: stop the way a sanitizer would.
inline void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace fuzz
