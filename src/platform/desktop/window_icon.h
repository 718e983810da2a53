// The window icon: a vermilion sun over a Prussian-blue wave on paper.
#pragma once

#include "platform/gl/png_file.h"

namespace kw {

// The icon at size x size pixels, straight alpha.
rgba_image make_icon(int size);

}  // namespace kw
