/*
 * Codes JSON replies and decodes form fields through Filter, with the device identifier as the
 * password in both directions.
 */
#include "service_codec.h"

#include "shell/filter.h"

namespace servicecodec {

QByteArray encodeText(const std::string& text, const QByteArray& deviceId) {
    return QByteArray::fromStdString(Filter::encrypt(text, deviceId.toStdString()));
}

QByteArray encodeReply(const Json& body, const QByteArray& deviceId) {
    return encodeText(body.dump(), deviceId);
}

std::optional<std::string> decodeField(const QByteArray& coded, const QByteArray& deviceId) {
    const std::string password = deviceId.toStdString();
    // The view borrows the bytes of coded, which must stay unchanged until the comparison below.
    const std::string_view input(coded.constData(), static_cast<size_t>(coded.size()));
    std::string plain = Filter::decrypt(input, password);
    if (Filter::encrypt(plain, password) != input)
        return std::nullopt;
    return plain;
}

}  // namespace servicecodec
