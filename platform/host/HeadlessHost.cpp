/*
 * Runs the UI without a window, for tests. Construction sets the device facts, installs a manual
 * clock when asked, resets the platform's shared state and sizes the main screen; destruction
 * resets the state again and removes the clock. Touches, wheel turns and keys become calls on the
 * application or on the current KeyInput, and each then drains the run loop, so its effects are in
 * place when it returns. advance() steps the manual clock in 1/60 s frames, each one driving the
 * FrameClock. snapshot() reuses its last image while FrameRenderer's stamp is unchanged, and
 * pixelAt and writeSnapshot read from it.
 */
#include "host/HeadlessHost.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <fstream>

#include "fnd/DeviceFacts.h"
#include "fnd/RunLoop.h"
#include "host/FrameRenderer.h"
#include "fnd/Strings.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Compositor.h"
#include "ui/FrameClock.h"
#include "ui/KeyInput.h"
#include "ui/Keyboard.h"
#include "ui/Pasteboard.h"
#include "ui/PopoverController.h"
#include "ui/Screen.h"
#include "ui/ScrollWheelInput.h"
#include "ui/Transaction.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/detail/Animator.h"

namespace host {

namespace {

// Closes open alerts, popovers and action sheets, and clears keyboard, pasteboard, animation,
// transaction, application and device state. Both the constructor and the destructor call it, so
// one host's leftovers do not reach the next.
void resetPlatform() {
    ui::AlertView::dismissAll();
    ui::PopoverController::dismissAll();
    ui::ActionSheet::dismissAll();
    ui::Keyboard::shared().reset();
    ui::Pasteboard::reset();
    ui::detail::Animator::shared().reset();
    ui::Transaction::reset();
    ui::View::resetAnimationBlocks();
    ui::Application::shared().reset();
    ui::Device::currentDevice().reset();
}

}  // namespace

HeadlessHost::HeadlessHost(const HeadlessOptions& options) : options_(options) {
    fnd::RunLoop::markMainThread();
    // The negated test also catches NaN, which becomes 1 like zero or a negative scale.
    if (!(options_.scale > 0)) options_.scale = 1;
    fnd::DeviceFacts facts = fnd::deviceFacts();
    bool tablet = options_.device == DeviceKind::Tablet;
    facts.idiom = tablet ? fnd::DeviceFacts::Idiom::Pad : fnd::DeviceFacts::Idiom::Phone;
    facts.model = tablet ? "iPad" : "iPhone";
    facts.screenScale = options_.scale;
    fnd::setDeviceFacts(facts);
    // The clock is held in clock_ as well as installed as the shared clock; the destructor removes
    // the shared clock only when this host set one.
    if (options_.manualClock) {
        clock_ = std::make_shared<fnd::ManualClock>(options_.startTime);
        fnd::setSharedClock(clock_);
    }
    resetPlatform();
    // On the manual clock the frames are the steps of advance(); on the real one a host that
    // shows them drives them, else the frame clock's own timer.
    ui::FrameClock::shared().setHostDriven(options_.manualClock);
    ui::Screen::mainScreen().configure(ui::Screen::sizeForIdiom(facts.idiom), options_.scale);
}

HeadlessHost::~HeadlessHost() {
    resetPlatform();
    ui::FrameClock::shared().setHostDriven(false);
    ui::Screen::mainScreen().reset();
    if (clock_) fnd::setSharedClock(nullptr);
}

double HeadlessHost::now() const { return fnd::sharedClock()->now(); }

void HeadlessHost::runUntilIdle() { fnd::RunLoop::current().runUntilIdle(); }

void HeadlessHost::advance(double seconds) {
    // On the real clock time cannot be stepped, so the loop simply runs for that long.
    if (!clock_) {
        fnd::RunLoop::current().runFor(seconds);
        return;
    }
    runUntilIdle();
    // Zero, negative or NaN seconds only run what is already due.
    if (!(seconds > 0)) return;
    constexpr double kFrame = 1.0 / 60.0;
    // Steps are measured from the start (no drift), with a nanosecond of slack so that what is
    // due exactly on a frame is seen on that frame.
    const double start = clock_->now();
    // The offset is capped at seconds, so the last step may be short. For 0.04 s the offsets are
    // 0.0167, 0.0333 and then 0.04, where the loop ends.
    for (long k = 1;; ++k) {
        double offset = std::min(double(k) * kFrame, seconds);
        clock_->set(start + offset + 1e-9);
        runUntilIdle();
        // The step is a frame of the screen: animations, then display links.
        ui::FrameClock::shared().frame(clock_->now());
        runUntilIdle();
        if (offset >= seconds) break;
    }
}

// Divides as floating point: 30 frames give 0.5 s.
void HeadlessHost::advanceFrames(int frames) { advance(frames / 60.0); }

bool HeadlessHost::settle(double maxSeconds) {
    runUntilIdle();
    const double end = now() + maxSeconds;
    auto& animator = ui::detail::Animator::shared();
    // On the manual clock each turn advances one frame interval. On the real clock runOnce waits
    // at most a frame, or the time that is left.
    while (animator.isRunning() && now() < end) {
        if (clock_)
            advance(ui::FrameClock::kFrameInterval);
        else
            fnd::RunLoop::current().runOnce(std::min(ui::FrameClock::kFrameInterval, end - now()));
    }
    runUntilIdle();
    return !animator.isRunning();
}

int HeadlessHost::touchDown(gfx::Point p) {
    // Finger numbers start at 1 and share a counter with newFinger(), so within a host they are
    // never reused.
    int f = nextFinger_++;
    fingers_.push_back({f, p});
    touches({{f, ui::TouchPhase::Began, p}});
    return f;
}

void HeadlessHost::touchMove(int finger, gfx::Point p) {
    // The stored position is what touchUp uses when given no point. A move for an unknown finger
    // is still sent.
    for (auto& [f, at] : fingers_)
        if (f == finger) at = p;
    touches({{finger, ui::TouchPhase::Moved, p}});
}

void HeadlessHost::touchUp(int finger, std::optional<gfx::Point> p) {
    // For an unknown finger with no point given, the lift is at the origin.
    gfx::Point at = p.value_or(gfx::Point());
    for (auto it = fingers_.begin(); it != fingers_.end(); ++it)
        if (it->first == finger) {
            if (!p) at = it->second;
            fingers_.erase(it);
            break;
        }
    touches({{finger, ui::TouchPhase::Ended, at}});
}

void HeadlessHost::touchCancel(int finger) {
    for (auto it = fingers_.begin(); it != fingers_.end(); ++it)
        if (it->first == finger) {
            fingers_.erase(it);
            break;
        }
    // A cancel carries the origin as its point.
    touches({{finger, ui::TouchPhase::Cancelled, gfx::Point()}});
}

void HeadlessHost::touches(const std::vector<ui::Application::FingerInput>& inputs) {
    ui::Application::shared().handleTouches(inputs);
    runUntilIdle();
}

void HeadlessHost::tap(gfx::Point p) {
    int f = touchDown(p);
    // Both events go out without advance(), so they happen at the same clock time.
    touchUp(f, p);
}

void HeadlessHost::scrollWheel(gfx::Point p, double dx, double dy) {
    ui::Window* window = ui::Application::shared().windowAtPoint(p);
    if (!window) return;
    const gfx::Point inWindow = window->convertPointFromScreen(p);
    // Walks from the hit view up through its superviews, and gives the first ScrollWheelInput the
    // point in its own coordinates. Nothing happens when no window lies under the point or when no
    // view there takes wheel input.
    for (ui::View* v = window->hitTest(inWindow, nullptr); v; v = v->superview()) {
        if (auto* input = dynamic_cast<ui::ScrollWheelInput*>(v)) {
            input->scrollWheel(v->convertPointFrom(inWindow, window), dx, dy);
            return;
        }
    }
}

void HeadlessHost::typeText(const std::string& text) {
    std::u16string units = fnd::utf8ToUtf16(text);
    for (std::size_t i = 0; i < units.size(); ++i) {
        // A high surrogate that has a following unit takes two units, so a character outside the
        // BMP goes in as a single insert. "a" followed by U+1F600 yields two keys.
        std::size_t n = i + 1 < units.size() && units[i] >= 0xD800 && units[i] <= 0xDBFF ? 2 : 1;
        std::string key = fnd::utf16ToUtf8(std::u16string_view(units).substr(i, n));
        i += n - 1;
        // The input is looked up again for each key, and the run loop drains after each one.
        if (ui::KeyInput* input = ui::KeyInput::current()) input->insertText(key);
        runUntilIdle();
    }
}

void HeadlessHost::composeText(const std::string& text, std::size_t cursor) {
    // The cursor is given as a zero-length selection at that unit offset.
    if (ui::KeyInput* input = ui::KeyInput::current()) input->setMarkedText(text, ui::TextRange{cursor, 0});
    runUntilIdle();
}

void HeadlessHost::commitText(const std::string& text) {
    if (ui::KeyInput* input = ui::KeyInput::current()) input->insertText(text);
    runUntilIdle();
}

void HeadlessHost::pressKey(Key key) {
    if (ui::KeyInput* input = ui::KeyInput::current()) {
        switch (key) {
            case Key::Backspace: input->deleteBackward(); break;
            case Key::Return: input->insertText("\n"); break;
            case Key::Left: input->moveCaret(ui::CaretMovement::Left); break;
            case Key::Right: input->moveCaret(ui::CaretMovement::Right); break;
            case Key::Home: input->moveCaret(ui::CaretMovement::Home); break;
            case Key::End: input->moveCaret(ui::CaretMovement::End); break;
            case Key::Paste: input->paste(); break;
            case Key::SelectAll: input->selectAll(); break;
        }
    }
    runUntilIdle();
}

void HeadlessHost::rotate(ui::DeviceOrientation orientation) {
    ui::Device::currentDevice().setOrientation(orientation);
    runUntilIdle();
}

gfx::ImagePtr HeadlessHost::snapshot() {
    FrameRenderer::Stamp now = FrameRenderer::stamp();
    // Returns the cached image only when the stamps match and no finished look is due.
    if (frame_ && !now.finishing && now == frameStamp_) return frame_;
    frame_ = FrameRenderer::renderImage();
    ++framesDrawn_;
    // At rest, what was drawn in motion the quick way shows finished: tests see settled frames.
    if (ui::Compositor::finishedLookDue() && !ui::detail::Animator::shared().isRunning()) {
        frame_ = FrameRenderer::renderImage();
        ++framesDrawn_;
    }
    // lastStamp() is the stamp render() took before drawing, so the next snapshot is compared
    // against what this image was drawn from.
    frameStamp_ = FrameRenderer::lastStamp();
    return frame_;
}

bool HeadlessHost::writeSnapshot(const std::string& path, fnd::Error* error) {
    gfx::ImagePtr img = snapshot();
    if (!img) {
        if (error)
            *error = fnd::Error("KVHostErrorDomain", 1,
                                {{fnd::kLocalizedDescriptionKey, fnd::Value("The screen could not be drawn.")}});
        return false;
    }
    fnd::Data png = img->encodePNG(error);
    if (png.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    out.close();
    // A failed open or write shows only after close; the error is built from errno.
    if (!out) {
        if (error) *error = fnd::Error::posix(errno, path);
        return false;
    }
    return true;
}

std::uint32_t HeadlessHost::pixelAt(gfx::Point p) {
    gfx::ImagePtr img = snapshot();
    if (!img) return 0;
    // A point becomes a pixel as the floor of point times scale: (10.6, 3.2) at scale 2 is pixel
    // (21, 6). A point outside the image, or NaN, returns 0.
    double s = img->scale(), x = std::floor(p.x * s), y = std::floor(p.y * s);
    if (!(x >= 0 && y >= 0 && x < img->pixelWidth() && y < img->pixelHeight())) return 0;
    return img->pixel(int(x), int(y));
}

}  // namespace host
