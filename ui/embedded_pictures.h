// The pictures, skins and icons embedded in the program, each decoded once, when it
// is first drawn (a control that only asks for its size does not decode it).
#pragma once

#include <string>

#include "ui/kit.h"

// The encoded bytes of embedded picture resource `id` (resources/resource_ids.h).
std::string picture_bytes(int id);
// The decoded picture (cached); nullptr when it is missing or cannot be decoded.
ui::PicturePtr picture(int id);
