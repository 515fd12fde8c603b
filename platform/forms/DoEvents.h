#pragma once

namespace forms {

// Lets every pending event of the user-interface thread run, then returns.
void DoEvents();

} // namespace forms
