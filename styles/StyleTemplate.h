// A style's template: learned from the style's own compiled-in performance
// and chord text, with its notation, mode and tempo range.
#pragma once

#include <optional>

#include "StyleCatalog.h"
#include "Template.h"

// Nothing when the build lost the style's resources. The default style's is
// the embedded template itself.
std::optional<Template> learnStyle(const Style& style);
