#include "core/RecordWriter.h"

#include <pthread.h>

#include <exception>
#include <new>
#include <string>

#include "fnd/Log.h"
#include "fnd/Thread.h"

namespace korvane {

RecordWriter& RecordWriter::shared() {
    static auto* const writer = new RecordWriter;
    return *writer;
}

RecordWriter::RecordWriter() {
    // A child forked with the writer running has no such thread: it starts its own for its
    // saves, and leaves the parent's queued writes to the parent. The lock is held across the
    // fork so the child never gets it taken by a thread it does not have.
    ::pthread_atfork([] { shared().mutex_.lock(); }, [] { shared().mutex_.unlock(); },
                     [] {
                         // The lock and the conditions start afresh: the parent's writer was
                         // waiting on them, and a signal in the child would wait for it.
                         RecordWriter& w = shared();
                         new (&w.mutex_) std::mutex;
                         new (&w.asked_) std::condition_variable;
                         new (&w.done_) std::condition_variable;
                         w.writes_.clear();
                         w.finished_ = w.added_;
                         w.started_ = false;
                     });
}

std::uint64_t RecordWriter::add(std::function<void()> write) {
    std::lock_guard lock(mutex_);
    writes_.push_back(std::move(write));
    if (!started_) {
        started_ = true;
        fnd::detachThread([this] { loop(); });
    }
    asked_.notify_one();
    return ++added_;
}

void RecordWriter::waitFor(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return finished_ >= ticket; });
}

int RecordWriter::pending() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(added_ - finished_);
}

void RecordWriter::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        asked_.wait(lock, [&] { return !writes_.empty(); });
        std::function<void()> write = std::move(writes_.front());
        writes_.pop_front();
        lock.unlock();
        try {
            write();
        } catch (const std::exception& e) {
            fnd::logLine(std::string("Record write failed: ") + e.what());
        }
        write = nullptr;  // what it held goes before it counts as done
        lock.lock();
        ++finished_;
        done_.notify_all();
    }
}

}  // namespace korvane
