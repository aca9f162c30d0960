#pragma once
// The operating system's per-user credential store, holding the LoTW password by user name.
// Every call fails quietly and within seconds when no store is reachable.
#include <optional>
#include <string>
#include <string_view>

#include "core/expected.hpp"

namespace credential_store {

/// Stores the secret for the user, replacing an earlier one.
Expected<void> save(std::string_view user, std::string_view secret);
/// The user's secret; nothing inside when the store has no entry for the user.
Expected<std::optional<std::string>> load(std::string_view user);
/// Removes the user's entry; a missing entry is not an error.
Expected<void> remove(std::string_view user);

}  // namespace credential_store
