#pragma once

#include <string>

namespace pontalis::status {

// The page shown without a session: a form that asks for the operator's
// token (the "token=" line of Pontalis.token) and posts it to /login, with
// `message` above it when not empty.
std::string RenderLoginPage(const std::string& message);

// The value of `name` in an application/x-www-form-urlencoded body; empty
// when absent.
std::string FormValue(const std::string& body, const std::string& name);

}  // namespace pontalis::status
