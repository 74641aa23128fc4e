/*
 * Hands a task to one permanent thread and blocks the caller until it has run. run() queues a
 * pointer to a Job on its own stack; loop() takes jobs in order, runs each outside the lock and
 * passes an exception back through the Job. A task must not call runOnForkThread itself: the only
 * thread would wait for itself forever.
 */
#include "fork_thread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace tundra {

namespace {

class ForkThread {
public:
    ForkThread() {
        std::thread([this] { loop(); }).detach();
    }

    void run(const std::function<void()>& task) {
        Job job{&task};
        std::unique_lock lock(m_mutex);
        m_queue.push_back(&job);
        m_wake.notify_one();
        // Waits without a time limit because the queue points into this stack frame.
        m_done.wait(lock, [&] { return job.done; });
        if (job.error)
            std::rethrow_exception(job.error);
    }

private:
    struct Job {
        const std::function<void()>* task;
        bool done = false;
        std::exception_ptr error;
    };

    [[noreturn]] void loop() {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return !m_queue.empty(); });
            Job* job = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            try {
                (*job->task)();
            } catch (...) {
                job->error = std::current_exception();
            }
            lock.lock();
            // Set under the lock: once the caller sees it, the Job may be gone, so loop() must not
            // touch it after this.
            job->done = true;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job*> m_queue;
};

}  // namespace

void runOnForkThread(const std::function<void()>& task) {
    // Never destroyed: the thread must outlive every child, and nothing may run its destructor
    // while the process exits with children still alive.
    static ForkThread* const thread = new ForkThread;
    thread->run(task);
}

}  // namespace tundra
