// "--uninstall": removes what makes the program visible, then has the install folder removed once the
// program has ended.
#pragma once

void RunUninstall();
