// The credential store through the Windows Credential Manager (generic credentials).
#include "platform/credential_store.hpp"
#include "platform/windows_text.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincred.h>

namespace credential_store {

namespace {

using platform::win::widen;

// remove_entries() finds the program's entries by this prefix alone, so entries written under a
// different one would stay behind.
constexpr const wchar_t* kPrefix = L"MOTA-LOTW:";

std::wstring target(std::string_view user) { return kPrefix + widen(user); }

// Call it straight after the failing call, as a later API call can overwrite the thread's error
// code.
std::string last_error() { return platform::win::error_text(GetLastError()); }

// Removes the program's entries but the one named keep (none when empty).
Expected<void> remove_entries(const std::wstring& keep) {
    DWORD count = 0;
    PCREDENTIALW* found = nullptr;
    const std::wstring filter = std::wstring(kPrefix) + L"*";
    if (!CredEnumerateW(filter.c_str(), 0, &count, &found)) {
        if (GetLastError() == ERROR_NOT_FOUND) return {};
        return fail(last_error());
    }
    // A failed deletion does not stop the loop; the last failure is the one returned.
    Expected<void> result;
    for (DWORD i = 0; i < count; ++i) {
        const PCREDENTIALW cred = found[i];
        // Target names are compared without letter case, as the Credential Manager does.
        if (cred->Type != CRED_TYPE_GENERIC ||
            (!keep.empty() && CompareStringOrdinal(keep.c_str(), -1, cred->TargetName, -1, TRUE) == CSTR_EQUAL))
            continue;
        // An entry that vanished after the enumeration counts as removed.
        if (!CredDeleteW(cred->TargetName, CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
            result = fail(last_error());
    }
    // One call frees the array and every credential in it.
    CredFree(found);
    return result;
}

}  // namespace

Expected<void> save(std::string_view user, std::string_view secret) {
    std::wstring name = target(user);
    std::wstring account = widen(user);
    std::string blob(secret);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    // The structure only points into name, account and blob, so they must live until CredWriteW
    // returns.
    cred.TargetName = name.data();
    cred.UserName = account.data();
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&cred, 0)) return fail(last_error());
    // Runs only after a successful write, so a refused one leaves the earlier entries alone. An
    // error from here means the new secret is stored but an old entry may remain.
    return remove_entries(name);
}

Expected<std::optional<std::string>> load(std::string_view user) {
    const std::wstring name = target(user);
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
        if (GetLastError() == ERROR_NOT_FOUND) return std::optional<std::string>{};
        return fail(last_error());
    }
    // The blob has no terminator, so its size sets the length; the copy must precede CredFree.
    std::optional<std::string> out(
        std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize));
    CredFree(cred);
    return out;
}

// An empty name keeps nothing, so every generic entry under the prefix goes.
Expected<void> clear() { return remove_entries(std::wstring()); }

}  // namespace credential_store
