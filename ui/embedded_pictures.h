// The pictures, skins and icons embedded in the program, decoded once.
#pragma once

#include <string>

#include "ui/kit.h"

// The encoded bytes of embedded picture resource `id` (resources/resource_ids.h).
std::string picture_bytes(int id);
// The decoded picture (cached); nullptr when it is missing or cannot be decoded.
ui::PicturePtr picture(int id);
