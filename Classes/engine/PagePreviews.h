#pragma once
#include <string>

namespace korvane {

// Keeps the thumbnails of the pages around the reader's page decoded, so that a turn showing one
// as its page's preview (quick taps over pages already seen, where a tablet's thumbnail of a
// camera photo took a tap's frame 20 ms and more to decode on the main thread) finds it decoded.
// They are decoded on one thread of their own, never behind the page loads, from valid cache files
// only (nothing is made), shared through the resource cache and held here while their pages are
// in the run asked for last; a newer run replaces one not done yet.
class PagePreviews {
public:
    // The pages first..last of the book, those nearest `page` first.
    static void keep(const std::string& path, int page, int first, int last);
    // Lets go of every thumbnail held (the book is closed).
    static void clear();
    // Returns once nothing is being decoded (false after the given time).
    static bool waitUntilDone(double seconds);
};

}  // namespace korvane
