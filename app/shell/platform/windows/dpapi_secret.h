#pragma once

#include <optional>
#include <string>

// The session token under DPAPI (CryptProtectData), bound to the signed-in Windows user. The
// stored form is "tvd1:" followed by Base64 of the protected blob. No Qt here, so the Windows
// layer build tests it under Wine.
namespace dpapi {

std::optional<std::string> protect(const std::string& secret);
// nullopt for anything that is not an intact blob of this user (tampered, another user's,
// not our form).
std::optional<std::string> unprotect(const std::string& stored);
bool isProtectedForm(const std::string& stored);

}  // namespace dpapi
