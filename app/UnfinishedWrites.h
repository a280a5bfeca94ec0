#pragma once
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <string>

// What a killed program leaves of its unfinished writes holds disk space, hidden from the shelf
// and from FTP listings, until something removes it: the temporaries of the files written whole
// (the settings, the lists and version files in Library, the password store, the crash marker,
// the books' and folders' records), a hand-over's partial copy in the inbox, an upload's hidden
// file anywhere in the library, the temporaries of the books' page images and text caches in
// Library/Caches.
// This removes them: only names of those shapes, only in the folders where the program writes
// them, and never outside the home: no link is followed, also none at a folder's place.
//
// Make it once at start, with the home folder and the global paths set, after the library's lock
// is held (it keeps every other process's writes out of this home) and before anything writes.
// The few folders of fixed files are cleared at once. The three trees that grow with the library
// (the records, the library itself, the caches) are walked on a thread of their own, so a large
// library does not hold the start up; there only files older than this start go, as no write of
// this run can have made one of those. The program's end does not wait for the walk: what a walk
// cut short leaves, the next start removes.
class UnfinishedWritesRemoval {
public:
    UnfinishedWritesRemoval();
    ~UnfinishedWritesRemoval();  // stops the walk and waits until it has noticed
    UnfinishedWritesRemoval(const UnfinishedWritesRemoval&) = delete;
    UnfinishedWritesRemoval& operator=(const UnfinishedWritesRemoval&) = delete;

    // Asks the walk to end before its next file; returns at once (a program about to end by
    // std::_Exit calls it).
    void stop();
    // Until the walk of the trees has ended, whole or stopped.
    void wait();

    // Called on the walk's thread with each file of the trees it is about to remove, before it
    // looks whether it was asked to stop; nullptr for none.
    static void setWalkHookForTesting(std::function<void(const std::string& file)> hook);

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::future<void> trees_;
};
