// The credential store through the Windows Credential Manager (generic credentials).
#include "platform/credential_store.hpp"
#include "platform/windows_text.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincred.h>

namespace credential_store {

namespace {

using platform::win::widen;

std::wstring target(std::string_view user) { return L"MOTA-LOTW:" + widen(user); }

std::string last_error() { return platform::win::error_text(GetLastError()); }

}  // namespace

Expected<void> save(std::string_view user, std::string_view secret) {
    std::wstring name = target(user);
    std::wstring account = widen(user);
    std::string blob(secret);
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = name.data();
    cred.UserName = account.data();
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&cred, 0)) return fail(last_error());
    return {};
}

Expected<std::optional<std::string>> load(std::string_view user) {
    const std::wstring name = target(user);
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(name.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
        if (GetLastError() == ERROR_NOT_FOUND) return std::optional<std::string>{};
        return fail(last_error());
    }
    std::optional<std::string> out(
        std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize));
    CredFree(cred);
    return out;
}

Expected<void> remove(std::string_view user) {
    const std::wstring name = target(user);
    if (!CredDeleteW(name.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND)
        return fail(last_error());
    return {};
}

}  // namespace credential_store
