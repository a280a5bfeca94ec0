#pragma once

namespace korvane {

class NoteView;

// Told when a note view starts and stops following a stroke.
class NoteViewDelegate {
public:
    virtual ~NoteViewDelegate() = default;
    virtual void noteViewBeganTracking(NoteView& view) = 0;
    virtual void noteViewEndedTracking(NoteView& view) = 0;
};

}  // namespace korvane
