/*
 * Passes the request to the host delegate. If the host accepts it, the request finishes; if not,
 * or if there is no delegate or rotation view, it fails with an empty error.
 */
#include "Mediator/MediatorAdapterGeneric.h"

#include "Mediator/MediatorLog.h"
#include "Mediator/MediatorView.h"

namespace korvane {

void MediatorAdapterGeneric::getAd() {
    auto keep = shared_from_this();
    auto* view = dynamic_cast<MediatorView*>(mediatorView());
    if (mediatorDelegate() && view && mediatorDelegate()->mediatorReceivedRequestForDeveloperToFufill(*view)) {
        if (mediatorView()) mediatorView()->adapterDidFinishAdRequest(*this);
        return;
    }
    MediatorLogWarn("Delegate does not implement mediatorReceivedRequestForDeveloperToFufill");
    if (mediatorView()) mediatorView()->adapterDidFailAd(*this, fnd::Error());
}

}  // namespace korvane
