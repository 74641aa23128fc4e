// The program's id derived from the machine id, apart from the rest of the identity code because
// it needs OpenSSL, which the Windows layer build (without it) does not have; Windows does not
// use it.
#include <openssl/evp.h>

#include <algorithm>

#include "device_identity.h"

namespace deviceidentity {

std::optional<Uuid> appSpecificIdFromMachineId(const std::string& text) {
    const std::optional<Uuid> machine = uuidFromMachineId(text);
    if (!machine)
        return std::nullopt;
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, kMachineIdAppKey,
                   sizeof kMachineIdAppKey, machine->data(), machine->size(), mac, sizeof mac,
                   &length) ||
        length < 16)
        return std::nullopt;
    Uuid out;
    std::copy(mac, mac + out.size(), out.begin());
    return out;
}

}  // namespace deviceidentity
