// "--uninstall": removes what makes the program visible and the links in the install folder, then has the
// folder removed once the program has ended. A folder that is not the app's to clear (a link itself, a
// user's folder, one without the program) or that still holds a link is left, and the log says so.
#pragma once

void runUninstall();
