#pragma once
#include <cstddef>
#include <cstdint>

#include "gfx/Context.h"
#include "gfx/Image.h"
#include "ui/Layer.h"

namespace ui {

// Draws layer trees. Layers whose transform to the target stays affine are drawn by cairo;
// layers seen in perspective are drawn flat into a bitmap of their own (or, when they show only
// their contents image, taken straight from it) and sampled into the target through the
// projective map, in bands of rows on several threads: nearest pixel while the layer moves,
// bilinear once it rests. Frames cost what changed: a layer's flat bitmap, its look in
// perspective at rest, its blurred shadow and its contents scaled to the pixels they cover are
// kept from frame to frame while what they were made from stays. Rules:
//   - siblings are drawn in order of zPosition (equal ones in sublayer order);
//   - opacity multiplies down the tree (each layer is drawn with the product, not as a group,
//     except a layer seen in perspective, which is flattened with its sublayers first);
//   - a layer that is not double-sided and faces away is not drawn, nor are its sublayers; a
//     layer seen edge-on or partly behind the eye is not drawn either;
//   - masksToBounds clips sublayers and contents to the bounds, rounded by cornerRadius;
//   - the border lies above the sublayers, the shadow (blurred, offset in target points) below
//     the layer.
class Compositor {
public:
    // Draws the tree of `root` into the context: the root's superlayer space is the context's
    // current user space. Runs display on layers that need it and uses presentation values at
    // the given clock time (default: now).
    static void render(Layer& root, gfx::Context& context);
    static void render(Layer& root, gfx::Context& context, double clockTime);

    // The layer and its sublayers drawn in the layer's own bounds coordinates at `scale`
    // pixels per point (0: the main screen's). *rect receives the area covered (the bounds, plus
    // sublayers sticking out unless the layer masks to its bounds). Null for an empty area.
    static gfx::ImagePtr snapshot(Layer& layer, gfx::Rect* rect, double scale = 0);
    // The same for the committed values of the layer's tree (its look before this turn's
    // changes), without running display.
    static gfx::ImagePtr snapshotCommitted(Layer& layer, gfx::Rect* rect, double scale = 0);

    // Runs display on every layer of the tree that needs it.
    static void displayTree(Layer& root);

    // Makes the copy of an image scaled to the pixels it covers as the contents of a layer of
    // that size and gravity drawn unmoved at `scale` pixels per point (0: the main screen's), on
    // a thread of its own, so the frame that first shows it (a page coming in on a turn) finds
    // it made. Nothing when it would be drawn at its own size.
    static void prepareContents(const gfx::ImagePtr& contents, gfx::Size bounds, ContentsGravity gravity,
                                double scale = 0);
    // Whether a frame that finds no scaled copy of a large image draws it the quick way
    // (bilinear sampling) and has the copy made on a thread of its own, its finished look due
    // once the copy is made, instead of scaling it smoothly on the main thread first. Off by
    // default (frames drawn for tests are finished at once); a window host turns it on.
    static void setDraftWhileScaling(bool draft);
    static bool draftWhileScaling();
    // Until the copies asked for so far are made, at most `seconds`; false when some are not.
    static bool waitForPreparedContents(double seconds);
    // The bytes of the scaled copies of an image kept for the layers that show it: one copy
    // for each size it is shown at.
    static std::size_t scaledCopyBytes(const gfx::ImagePtr& image);

    // ---- what changed, for hosts that draw only when the picture may differ ----
    // Grows with every change that can alter what a layer tree draws: values, the tree, display
    // requests, animations added or ended. Main thread.
    static std::uint64_t changeGeneration();
    static void noteChange();
    // A layer in motion in perspective was drawn the quick way (nearest sampling), or a large
    // image before its scaled copy was made, since the last beginFrame(); a frame drawn once it
    // rests (and the copy is made) shows its finished look.
    static bool finishedLookDue();
    // A host begins drawing a frame of the screen.
    static void beginFrame();
};

}  // namespace ui
