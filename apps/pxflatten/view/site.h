// What the view server serves, shared by its command, its connections and
// its answers: the movies opened at start, the viewer's folder, the Host
// names answered and the one origin allowed to read; and the stop signal.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace pxview {

// Reading the request's head, and answering it, each end within these.
constexpr int kHeadSeconds = 10;
constexpr int kRequestSeconds = 300;
constexpr int kMaxConnections = 64;

extern std::atomic<int> gStopSignal;   // SIGINT or SIGTERM once one came
extern std::atomic<int> gConnections;  // connections being served

struct Site {
    std::string viewerDir;
    std::map<std::string, int> movies;  // name -> the descriptor opened at start
    std::vector<std::string> order;     // the movies' names as given
    std::vector<std::string> hosts;     // the Host values answered
    std::string allowOrigin;            // --allow-origin, or empty: no CORS header
};

// Serves one connection (one request) and closes it; run on its own thread.
void serveConnection(int fd, const Site& site);

// Answers a connection past kMaxConnections with 503 and closes it.
void refuseBusy(int fd, const Site& site);

}  // namespace pxview
