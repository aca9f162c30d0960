// The credential store through the Windows Credential Manager (generic credentials).
#include "platform/credential_store.hpp"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <wincred.h>

namespace credential_store {

namespace {

std::wstring widen(std::string_view s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::wstring target(std::string_view user) { return L"MOTA-LOTW:" + widen(user); }

std::string last_error() {
    const DWORD code = GetLastError();
    wchar_t* buf = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string out = "error " + std::to_string(code);
    if (n && buf) {
        const int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        if (len > 0) {
            out.assign(static_cast<std::size_t>(len), '\0');
            WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
        }
    }
    if (buf) LocalFree(buf);
    return out;
}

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
