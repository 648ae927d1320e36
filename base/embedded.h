// Files carried inside the executable as RCDATA resources.
#pragma once

#include <cstddef>
#include <string>

struct EmbeddedData {
    const void* data = nullptr;
    size_t size = 0;
    bool found() const { return data != nullptr; }
};

// The bytes of resource `id` in this executable; not found when it is absent.
EmbeddedData embedded_resource(int id);
