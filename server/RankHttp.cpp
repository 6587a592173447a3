#include "RankHttp.h"

#include <cstdio>

#include "net/wire/RankingWire.h"

namespace rankd {

void InstallRoutes(httplib::Server& server, RankService& service, int threads, bool log) {
    const size_t workers = threads > 0 ? static_cast<size_t>(threads) : 1;
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server.set_payload_max_length(kMaxBodyBytes);
    // Answers are small and go out in more than one write; without this they wait for delayed ACKs.
    server.set_tcp_nodelay(true);
    // The library unpacks a compressed body whole before it checks its size, so a few kilobytes of it
    // could take gigabytes. The game never compresses its forms: such a body is refused before it is read.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        const std::string encoding = req.get_header_value("Content-Encoding");
        if (encoding.empty() || encoding == "identity") {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 415;
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    for (const char* path : {RankingWire::kPathLogin, RankingWire::kPathRegister, RankingWire::kPathTop,
                             RankingWire::kPathAround, RankingWire::kPathSubmit}) {
        const std::string p = path;
        server.Post(p, [&service, p](const httplib::Request& req, httplib::Response& res) {
            Reply reply = service.Handle(p, req.body);
            res.status = reply.status;
            res.set_content(reply.body, "text/xml; charset=UTF-8");
        });
    }
    if (log) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            fprintf(stderr, "%s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        });
    }
}

} // namespace rankd
