/*
 * Answers questions about the host device: idiom, model and version are read from fnd::deviceFacts
 * on each call. The orientation is state the host pushes in through setOrientation, and readers
 * see it only while at least one begin is outstanding.
 */
#include "ui/Device.h"

#include "fnd/DeviceFacts.h"
#include "fnd/NotificationCenter.h"

namespace ui {

Device& Device::currentDevice() {
    static Device d;
    return d;
}

UserInterfaceIdiom Device::userInterfaceIdiom() const {
    switch (fnd::deviceFacts().idiom) {
        case fnd::DeviceFacts::Idiom::Phone: return UserInterfaceIdiom::Phone;
        case fnd::DeviceFacts::Idiom::Pad: return UserInterfaceIdiom::Pad;
        case fnd::DeviceFacts::Idiom::Unspecified: break;
    }
    return UserInterfaceIdiom::Unspecified;
}

std::string Device::model() const { return fnd::deviceFacts().model; }
std::string Device::systemVersion() const { return fnd::deviceFacts().systemVersion; }
bool Device::isMultitaskingSupported() const { return fnd::deviceFacts().multitaskingSupported; }

DeviceOrientation Device::orientation() const {
    // The stored value stays current even while hidden, so a later begin shows the present
    // orientation at once.
    return generating_ > 0 ? orientation_ : DeviceOrientation::Unknown;
}

void Device::beginGeneratingDeviceOrientationNotifications() { ++generating_; }

void Device::endGeneratingDeviceOrientationNotifications() {
    // An unmatched end is ignored rather than driving the count negative.
    if (generating_ > 0) --generating_;
}

void Device::setOrientation(DeviceOrientation o) {
    if (o == orientation_) return;
    orientation_ = o;
    if (generating_ > 0)
        fnd::NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, this);
}

// Restores Portrait and a zero count without posting anything.
void Device::reset() {
    orientation_ = DeviceOrientation::Portrait;
    generating_ = 0;
}

}  // namespace ui
