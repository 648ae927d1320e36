// The class over the download engine: one instance lives in AppState for the whole run.
// The engine library itself is first touched when one of its operations is called.
#pragma once

class DownloadEngine {
public:
    DownloadEngine() = default;
    DownloadEngine(const DownloadEngine&) = delete;
    DownloadEngine& operator=(const DownloadEngine&) = delete;

    // Releases what the object holds; makes no engine call.
    void destroy() {}
};
