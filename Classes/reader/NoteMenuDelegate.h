/*
 * Declares the callbacks a note menu reports its button actions through: one pure virtual method
 * per action, and a virtual destructor so an implementer can be destroyed through this interface.
 */
#pragma once

namespace korvane {

// The reading screen's side of the note menu's buttons.
class NoteMenuDelegate {
public:
    virtual ~NoteMenuDelegate() = default;
    virtual void noteMenuOnPen() = 0;
    virtual void noteMenuOnEraser() = 0;
    virtual void noteMenuOnUndo() = 0;
    virtual void noteMenuOnRedo() = 0;
    virtual void noteMenuOnHide() = 0;
    virtual void noteMenuOnClear() = 0;
    virtual void noteMenuOnNextNote() = 0;
    virtual void noteMenuOnPrevNote() = 0;
    virtual void noteMenuOnNext() = 0;
    virtual void noteMenuOnPrev() = 0;
    virtual void noteMenuOnEnable() = 0;
    virtual void noteMenuOnDisable() = 0;
    virtual void noteMenuOnCancel() = 0;
};

}  // namespace korvane
