/*
 * Gives the single AdManager, allocated on first call and never freed.
 */
#include "Mediator/AdManager.h"

namespace korvane {

AdManager& AdManager::sharedInstance() {
    static auto* manager = new AdManager;
    return *manager;
}

}  // namespace korvane
