#pragma once
#include <httplib.h>

#include "RankService.h"

namespace rankd {

// Largest request body taken; the real ones are well under 1 KiB.
constexpr size_t kMaxBodyBytes = 8192;

// Puts the five POST paths of the service on the server, with a worker pool of `threads` threads. With
// log set, one line per request (method, path, status) goes to stderr; never a body.
void InstallRoutes(httplib::Server& server, RankService& service, int threads, bool log);

} // namespace rankd
