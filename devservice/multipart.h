#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// A strict, bounded reader for multipart/form-data bodies (RFC 7578). It takes what the client's
// form builder sends (text fields, no files) and refuses anything else rather than guessing.
namespace multipart {

struct Limits {
    int maxParts = 16;
    qsizetype maxBodyBytes = 256 * 1024;
    qsizetype maxHeaderBytes = 1024;  // all header lines of one part
    qsizetype maxNameBytes = 64;
    qsizetype maxValueBytes = 64 * 1024;
};

struct Field {
    QByteArray name;
    QByteArray value;
};

struct Result {
    bool ok = false;
    QString error;
    std::vector<Field> fields;

    // The value of a field, or nullopt when the form has no such field.
    std::optional<QByteArray> value(const QByteArray& name) const;
};

// The boundary named by a Content-Type value "multipart/form-data; boundary=...", or nullopt
// when the type is another one or the boundary is not a valid one (1 to 70 allowed characters).
std::optional<QByteArray> boundaryOf(const QByteArray& contentType);

// Splits the body into its fields. Refuses: a preamble, missing or unknown part headers, a part
// without a name or with a file name, duplicate names, a missing close delimiter, anything after
// it but one CRLF, and everything over the limits.
Result parse(const QByteArray& body, const QByteArray& boundary, const Limits& limits = {});

}  // namespace multipart
