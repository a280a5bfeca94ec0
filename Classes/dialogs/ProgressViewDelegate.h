#pragma once

namespace korvane {

class ProgressViewController;

// Told how a progress screen ended. Every operation is optional: the defaults do nothing.
class ProgressViewDelegate {
public:
    virtual ~ProgressViewDelegate() = default;
    // The work is done; the screen waits for its button.
    virtual void progressViewDelegateDidFinish(ProgressViewController& controller) { (void)controller; }
    // The button closed the screen after the work was done.
    virtual void progressViewDelegateOnOK(ProgressViewController& controller) { (void)controller; }
    // The button closed the screen while the work was still running.
    virtual void progressViewDelegateOnCancel(ProgressViewController& controller) { (void)controller; }
};

}  // namespace korvane
