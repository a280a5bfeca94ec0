#pragma once
#include <future>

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
// this run can have made one of those.
class UnfinishedWritesRemoval {
public:
    UnfinishedWritesRemoval();
    ~UnfinishedWritesRemoval();  // waits for the walk
    UnfinishedWritesRemoval(const UnfinishedWritesRemoval&) = delete;
    UnfinishedWritesRemoval& operator=(const UnfinishedWritesRemoval&) = delete;

    // Until the walk of the trees has ended (a program ending by std::_Exit calls it first).
    void wait();

private:
    std::future<void> trees_;
};
