#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace korvane {

// The one thread that writes the user's records (a book's reading state, a page's pen note), one
// at a time in the order asked, so an older write never lands after a newer one and the main
// thread never waits for the disk on a background save. One thread for the program's life: a
// thread started per write took a malloc arena of its own, or one another thread had just let
// go of, and left what it freed there. Never destroyed: a save at the end of the process still
// finds it. Any thread may ask.
class RecordWriter {
public:
    static RecordWriter& shared();

    // Queues the write; the number to wait for it by.
    std::uint64_t add(std::function<void()> write);
    void waitFor(std::uint64_t ticket);
    // Runs the write after those asked before it and waits for it.
    void run(const std::function<void()>& write) { waitFor(add(write)); }
    // Asked and not yet done.
    int pending() const;

private:
    RecordWriter();
    [[noreturn]] void loop();

    mutable std::mutex mutex_;
    std::condition_variable asked_, done_;
    std::deque<std::function<void()>> writes_;
    std::uint64_t added_ = 0, finished_ = 0;
    bool started_ = false;
};

}  // namespace korvane
