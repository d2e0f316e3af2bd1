#pragma once

// The bundled demo site: a small live-streaming site on loopback that serves
// the 41 category directory pages, cover pictures, room pages with their
// share snippet and player pages, in the shapes the client reads.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rivano::demo {

struct Room {
    int id;
    std::string title;   // UTF-8, as the page carries it (entities included)
    std::string anchor;  // the streamer's name
    int viewers;
};

// The rooms of a category path such as "directory/game/DOTA2"; empty for a
// path that is no category.
std::vector<Room> RoomsOf(const std::string& path);
// Every category path the site serves.
const std::vector<std::string>& CategoryPaths();

class DemoSite {
public:
    DemoSite();
    ~DemoSite();
    DemoSite(const DemoSite&) = delete;
    DemoSite& operator=(const DemoSite&) = delete;

    // Listens on 127.0.0.1; port 0 takes a free one. Returns the port, or -1.
    int Start(int port);
    // Serves on the calling thread until Stop.
    bool ListenBlocking(int port);
    void Stop();
    int port() const { return port_; }
    std::string root() const;  // "http://127.0.0.1:PORT/"

    // Paths with query as requested, in order.
    std::vector<std::string> Requests() const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = -1;
};

}  // namespace rivano::demo
