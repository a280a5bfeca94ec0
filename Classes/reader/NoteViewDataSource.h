#pragma once
#include <memory>
#include <vector>

#include "reader/NoteDrawableObject.h"

namespace korvane {

// Where a note view takes the strokes it draws and puts the strokes drawn on it.
class NoteViewDataSource {
public:
    virtual ~NoteViewDataSource() = default;
    virtual void addDrawable(std::shared_ptr<NoteDrawableObject> drawable) = 0;
    virtual const std::vector<std::shared_ptr<NoteDrawableObject>>& drawables() const = 0;
};

}  // namespace korvane
