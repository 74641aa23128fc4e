// Windows: the machine-wide single-instance guard, a named event. Apart from the rest of the
// platform file so that it builds and is tested without Qt.

#include <windows.h>

#include "../single_instance.h"

namespace platform {

namespace {

// The named event is created by the first copy and stays open for its lifetime; Windows closes
// it when the process ends.
class EventGuard final : public SingleInstanceGuard {
public:
    explicit EventGuard(HANDLE event) : m_event(event) {}
    ~EventGuard() override { CloseHandle(m_event); }

private:
    HANDLE m_event;
};

}  // namespace

std::unique_ptr<SingleInstanceGuard> acquireSingleInstanceGuard() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, L"Global\\Tovren");
    if (!event)
        return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        return nullptr;
    }
    return std::make_unique<EventGuard>(event);
}

}  // namespace platform
