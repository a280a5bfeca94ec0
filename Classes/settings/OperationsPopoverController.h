#pragma once
#include <memory>

#include "ui/PopoverController.h"

namespace korvane {

class OperationsViewController;

// The operations page in a popover over the reader.
class OperationsPopoverController : public ui::PopoverController {
public:
    OperationsPopoverController();
    OperationsViewController& operationsViewController() const;
};

}  // namespace korvane
