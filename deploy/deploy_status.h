// The outcome of a deployment step: success, or a message for the user that names
// the step that failed (GBK).
#pragma once

#include <string>

struct DeployStatus {
    bool ok = true;
    std::string message;

    static DeployStatus success() { return DeployStatus(); }
    static DeployStatus failure(const std::string& what) {
        DeployStatus s;
        s.ok = false;
        s.message = what;
        return s;
    }
};

