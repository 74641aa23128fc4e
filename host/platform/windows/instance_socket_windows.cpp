// Built on Windows only (see host/CMakeLists.txt). The running copy listens on a named pipe
// whose name carries the user's name; QLocalServer's UserAccessOption limits it to that user, so
// the pipe itself is the ownership check.
#include <windows.h>

#include "../platform.h"

namespace platform {

QString instanceSocketName() {
    wchar_t user[257];
    DWORD size = 257;
    if (!GetUserNameW(user, &size))
        return {};
    return QStringLiteral("Tovren-") + QString::fromWCharArray(user);
}

bool isOwnInstanceSocket(const QString&) {
    return true;
}

}  // namespace platform
