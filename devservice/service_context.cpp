/*
 * Turns a raw request into what the handlers work with: the caller, the account behind a token and
 * the decoded form fields, and codes the JSON replies. decodeForm stops at the first check that
 * fails, so its error names a single cause.
 */
#include "service_context.h"

#include "multipart.h"
#include "service_codec.h"
#include "texts.h"

// The language is normalised here, so later code sees one of the five known codes whatever the
// header held.
Caller Caller::of(const HttpRequestView& request) {
    return {request.header("DEVICEID"), texts::language(request.header("LANG")),
            request.header("TOKEN")};
}

Resolved ServiceContext::resolve(const QByteArray& token,
                                 const std::optional<QByteArray>& deviceId) const {
    Resolved r;
    const std::optional<qint64> id = accounts.accountForToken(token, deviceId);
    if (!id)
        return r;
    std::optional<Account> account = accounts.byId(*id);
    // A token whose account can no longer be loaded counts as gone, just like one marked deleted.
    if (!account || account->status == QLatin1String("DELETED")) {
        r.gone = true;
        return r;
    }
    r.account = std::move(account);
    return r;
}

HttpAnswer codedReply(const nlohmann::ordered_json& body, const QByteArray& deviceId) {
    return HttpAnswer::text(200, servicecodec::encodeReply(body, deviceId));
}

// error must point to a string, as each failure writes through it; success leaves it untouched.
std::optional<std::vector<std::string>> decodeForm(const HttpRequestView& request,
                                                   const QByteArray& deviceId,
                                                   const std::vector<QByteArray>& names,
                                                   QString* error) {
    if (deviceId.isEmpty()) {
        *error = QStringLiteral("DEVICEID header required");
        return std::nullopt;
    }
    const auto boundary = multipart::boundaryOf(request.header("Content-Type"));
    if (!boundary) {
        *error = QStringLiteral("not a multipart form");
        return std::nullopt;
    }
    const multipart::Result form = multipart::parse(request.body, *boundary);
    if (!form.ok) {
        *error = form.error;
        return std::nullopt;
    }
    // Together with the lookups below this demands an exact set: a third field fails here when two
    // are asked for, and a repeated name leaves another one missing.
    if (form.fields.size() != names.size()) {
        *error = QStringLiteral("unexpected form fields");
        return std::nullopt;
    }
    // Values follow the order of names, not the order in the form, so callers can read them by
    // position.
    std::vector<std::string> values;
    for (const QByteArray& name : names) {
        const std::optional<QByteArray> coded = form.value(name);
        if (!coded) {
            *error = QStringLiteral("missing field %1").arg(QString::fromLatin1(name));
            return std::nullopt;
        }
        std::optional<std::string> plain = servicecodec::decodeField(*coded, deviceId);
        if (!plain) {
            *error = QStringLiteral("field %1 is not coded for this device")
                         .arg(QString::fromLatin1(name));
            return std::nullopt;
        }
        values.push_back(std::move(*plain));
    }
    return values;
}
