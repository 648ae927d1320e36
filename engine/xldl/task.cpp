// A run's open request, closed by a forced stop from the helper's request thread.
#include "engine/xldl/task.h"

void Run::close_request() {
    InternetHandle request, connection;
    {
        std::lock_guard<std::mutex> lock(mu_);
        request = std::move(request_);
        connection = std::move(connection_);
    }
    const bool had_request = request.valid();
    request.reset();
    connection.reset();
    if (had_request) drop_idle_connections();
}

bool Run::set_request(InternetHandle& connection, InternetHandle& request) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopped) return false;
    connection_ = std::move(connection);
    request_ = std::move(request);
    return true;
}
