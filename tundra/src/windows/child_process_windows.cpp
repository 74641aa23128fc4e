// Windows children: CreateProcessW with the configuration on a standard-input pipe and the
// merged output on another, each child in a job object of its own that kills it (and anything
// it started) when the job's last handle closes. Only this process holds that handle, so the
// children end with it however it ends, also when it is killed outright. Windows has no polite
// stop signal for a console program that shares no console with us: a stop ends the job at once.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "../child_process.h"
#include "../output_tail.h"
#include "command_line.h"
#include "utf16.h"

namespace tundra {

namespace {

// What the output reader takes after the child ended (a grandchild may still write).
constexpr size_t kFinalDrainLimit = 1 << 20;
// The exit code a stopped child gets.
constexpr UINT kStoppedExitCode = 1;

std::string lastErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n > 0 ? toUtf8(std::wstring_view(text, n)) : std::string();
    if (text != nullptr)
        LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

void closeHandle(HANDLE& h) {
    if (h != nullptr && h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    h = nullptr;
}

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(HANDLE process, HANDLE job, HANDLE output)
        : m_process(process), m_job(job), m_output(output) {}

    ~WindowsChild() override {
        if (!m_exited)
            terminate(std::chrono::milliseconds(0));
        join();
        closeHandle(m_process);
        closeHandle(m_job);
        closeHandle(m_output);
    }

    // Takes the input pipe's write end in every case.
    void start(HANDLE input, std::string text) {
        try {
            m_monitor = std::thread([this] { monitor(); });
        } catch (...) {
            CloseHandle(input);
            throw;
        }
        auto write = [input, text = std::move(text)]() mutable {
            size_t offset = 0;
            HANDLE pipe = input;
            while (offset < text.size()) {
                DWORD written = 0;
                const DWORD chunk =
                    static_cast<DWORD>(std::min<size_t>(text.size() - offset, 65536));
                if (!WriteFile(pipe, text.data() + offset, chunk, &written, nullptr))
                    break;  // the child ended without reading it all
                offset += written;
            }
            closeHandle(pipe);
        };
        try {
            m_writer = std::thread(std::move(write));
        } catch (...) {
            CloseHandle(input);
            throw;
        }
    }

    bool running() const override { return !m_exited.load(); }

    bool waitForExit(std::chrono::milliseconds timeout) const override {
        std::unique_lock lock(m_mutex);
        return m_ended.wait_for(lock, timeout, [&] { return m_exited.load(); });
    }

    void requestStop() override {
        m_stopRequested = true;
        TerminateJobObject(m_job, kStoppedExitCode);
    }

    bool stopRequested() const override { return m_stopRequested.load(); }

    void terminate(std::chrono::milliseconds) override {
        TerminateJobObject(m_job, kStoppedExitCode);
        if (!m_monitor.joinable()) {  // never started: nobody else will see the end
            WaitForSingleObject(m_process, INFINITE);
            m_exited = true;
            return;
        }
        {
            std::unique_lock lock(m_mutex);
            m_ended.wait(lock, [&] { return m_exited.load(); });
        }
        join();
    }

    std::string exitDescription() const override {
        std::lock_guard lock(m_mutex);
        if (!m_exited)
            return "still running";
        // NTSTATUS values (0xC0000005 and the like) read better in hexadecimal.
        if (m_exitCode >= 0xC0000000u) {
            char text[32];
            snprintf(text, sizeof text, "exit code 0x%08lX",
                     static_cast<unsigned long>(m_exitCode));
            return text;
        }
        return "exit code " + std::to_string(m_exitCode);
    }

    std::vector<std::string> outputLines() const override { return m_tail.lines(); }

private:
    // Reads what is there without blocking; gives false once the pipe is closed for good.
    bool readAvailable(size_t limit, size_t* total) {
        char buffer[16384];
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(m_output, nullptr, 0, nullptr, &available, nullptr))
                return false;
            if (available == 0 || *total >= limit)
                return true;
            DWORD got = 0;
            if (!ReadFile(m_output, buffer, std::min<DWORD>(available, sizeof buffer), &got,
                          nullptr) ||
                got == 0)
                return false;
            m_tail.append(std::string_view(buffer, got));
            *total += got;
        }
    }

    void monitor() {
        size_t total = 0;
        bool outputOpen = true;
        // Anonymous pipes have no overlapped reads: look at the pipe and the process by turns.
        while (WaitForSingleObject(m_process, outputOpen ? 50 : INFINITE) != WAIT_OBJECT_0) {
            if (outputOpen)
                outputOpen = readAvailable(SIZE_MAX, &total);
        }
        size_t drained = 0;
        if (outputOpen)
            readAvailable(kFinalDrainLimit, &drained);
        DWORD code = 0;
        GetExitCodeProcess(m_process, &code);
        {
            std::lock_guard lock(m_mutex);
            m_exitCode = code;
            m_exited = true;
        }
        m_ended.notify_all();
    }

    void join() {
        std::lock_guard lock(m_joinMutex);
        if (m_monitor.joinable())
            m_monitor.join();
        if (m_writer.joinable())
            m_writer.join();
    }

    HANDLE m_process;
    HANDLE m_job;
    HANDLE m_output;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    std::atomic<bool> m_exited{false};
    std::atomic<bool> m_stopRequested{false};
    DWORD m_exitCode = 0;

    OutputTail m_tail;
    std::mutex m_joinMutex;
    std::thread m_monitor;
    std::thread m_writer;
};

}  // namespace

void ChildProcess::endLeftovers(std::chrono::milliseconds) {
    // Nothing outlives its job: there are no leftovers to look for.
}

std::shared_ptr<ChildProcess> ChildProcess::spawn(const Request& request, std::string* error) {
    // Inheritable handles exist only inside this lock, so one start's pipe ends never leak into
    // a child that another start creates at the same moment.
    static std::mutex spawning;
    std::lock_guard lock(spawning);

    const std::wstring program = toUtf16(request.program);
    std::vector<std::wstring> arguments{program};
    for (const std::string& a : request.args)
        arguments.push_back(toUtf16(a));
    std::wstring line = commandLine(arguments);
    std::vector<std::wstring> entries;
    for (const std::string& e : request.environment)
        entries.push_back(toUtf16(e));
    std::wstring environment = environmentBlock(entries);

    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    HANDLE job = nullptr;
    auto fail = [&](const std::string& text) {
        for (HANDLE* h : {&inRead, &inWrite, &outRead, &outWrite, &job})
            closeHandle(*h);
        *error = text;
        return nullptr;
    };
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const DWORD inputBuffer =
        static_cast<DWORD>(std::min<size_t>(request.input.size() + 4096, 1 << 20));
    if (!CreatePipe(&inRead, &inWrite, &inheritable, inputBuffer) ||
        !CreatePipe(&outRead, &outWrite, &inheritable, 0) ||
        !SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0))
        return fail("Cannot create pipes: " + lastErrorText(GetLastError()));

    job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job == nullptr ||
        !SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return fail("Cannot create a job object: " + lastErrorText(GetLastError()));

    // Only the two pipe ends are handed down, whatever else this process made inheritable.
    HANDLE handed[2] = {inRead, outWrite};
    SIZE_T attributeSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
    std::vector<char> attributeStorage(attributeSize);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeStorage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize))
        return fail("Cannot prepare the process start: " + lastErrorText(GetLastError()));
    struct AttributeList {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttributeList() { DeleteProcThreadAttributeList(list); }
    } attributeGuard{attributes};
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                   sizeof handed, nullptr, nullptr))
        return fail("Cannot prepare the process start: " + lastErrorText(GetLastError()));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = outWrite;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    // Suspended until it is in its job, so nothing it starts can escape the job.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                            EXTENDED_STARTUPINFO_PRESENT,
                        environment.data(), nullptr, &startup.StartupInfo, &info))
        return fail("Cannot run " + request.program + ": " + lastErrorText(GetLastError()));
    if (!AssignProcessToJobObject(job, info.hProcess)) {
        const DWORD assignError = GetLastError();
        TerminateProcess(info.hProcess, kStoppedExitCode);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return fail("Cannot put " + request.program +
                    " in a job object: " + lastErrorText(assignError));
    }
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    closeHandle(inRead);
    closeHandle(outWrite);

    auto child = std::make_shared<WindowsChild>(info.hProcess, job, outRead);
    job = outRead = nullptr;
    try {
        child->start(inWrite, request.input);
    } catch (const std::exception& e) {
        *error = std::string("Cannot start the output reader: ") + e.what();
        return nullptr;  // the child's destructor ends the job
    }
    return child;
}

}  // namespace tundra
