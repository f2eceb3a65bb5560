// "--uninstall": removes what makes the program visible and the links in the install folder, then has the
// folder removed once the program has ended; a folder that still holds a link is left, and the log says so.
#pragma once

void runUninstall();
