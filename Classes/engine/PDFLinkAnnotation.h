#pragma once
#include "engine/PDFAnnotation.h"

namespace korvane {

// A link annotation ("Subtype /Link"); every annotation the text engine reads is one.
class PDFLinkAnnotation : public PDFAnnotation {};

}  // namespace korvane
