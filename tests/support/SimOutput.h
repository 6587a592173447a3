#pragma once
// The sim's standard output read as its JSON lines: one object per line, the scene dumps among them as
// {"tree": TREE, "frame": F}.
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

// Every line that is a JSON object (a line that is not is left out).
inline std::vector<nlohmann::json> simLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object()) {
            lines.push_back(std::move(j));
        }
    }
    return lines;
}

// The lines that have the key, in order.
inline std::vector<nlohmann::json> simLinesWith(const std::string& out, const char* key) {
    std::vector<nlohmann::json> lines;
    for (nlohmann::json& j : simLines(out)) {
        if (j.contains(key)) {
            lines.push_back(std::move(j));
        }
    }
    return lines;
}

// The tree of the last dump; null when there is none.
inline nlohmann::json lastTree(const std::string& out) {
    const std::vector<nlohmann::json> dumps = simLinesWith(out, "tree");
    return dumps.empty() ? nlohmann::json() : dumps.back()["tree"];
}

} // namespace testsupport
