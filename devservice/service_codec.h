#pragma once

#include <QByteArray>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The service's side of the client's codec: replies are coded with the caller's device
// identifier, and form fields are decoded with it.
namespace servicecodec {

using Json = nlohmann::ordered_json;

QByteArray encodeReply(const Json& body, const QByteArray& deviceId);
QByteArray encodeText(const std::string& text, const QByteArray& deviceId);

// The plain text of a coded form field. The codec ends a failed decode with a partial text
// instead of an error, so a field counts as decoded only when coding the result again gives the
// field back exactly (the coding is deterministic for one password).
std::optional<std::string> decodeField(const QByteArray& coded, const QByteArray& deviceId);

}  // namespace servicecodec
