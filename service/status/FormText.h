#pragma once

#include <map>
#include <string>

namespace pontalis::status {

// The name=value pairs of an application/x-www-form-urlencoded text (a form
// body, or a URL's query without its "?"), decoded ("+" and %XX); the first
// of a repeated name wins.
std::map<std::string, std::string> ParseFormText(const std::string& text);

}  // namespace pontalis::status
