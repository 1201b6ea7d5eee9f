// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "http_test_server.h"
#include "net/check_page.h"

#include <string>

namespace tamberly::test {

/// The list server's check page on a test server: the check's token echoed, and without one its fixed text (as a
/// list server from before tokens answers whatever the request carries when fixedOnly).
inline void addCheckPage(HttpTestServer& server, bool fixedOnly = false) {
    server.get(std::string(kCheckPagePath), [fixedOnly](const httplib::Request& req, httplib::Response& res) {
        const std::string token = req.get_param_value(std::string(kCheckTokenField).c_str());
        res.set_content(token.empty() || fixedOnly ? std::string(kCheckPageText) : checkPageAnswer(token),
                        "text/plain");
    });
}

} // namespace tamberly::test
