// Resource ids shared by the resource script and the code.
#pragma once

// The icon group APP: the program's icon, and the one the window loads.
#define IDI_APP 1
