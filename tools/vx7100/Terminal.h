// Whether the tool's error stream is a terminal a person watches (progress
// lines are shown only there).
#pragma once

namespace vx7100tool {

bool StderrIsTerminal();

}  // namespace vx7100tool
